#pragma once

#include "shell/assets/page_assets.hpp"

namespace quorvane::generated {

// The page built into the executable (generated at build time from page/dist).
PageAssetTable embedded_page_assets();

}  // namespace quorvane::generated
