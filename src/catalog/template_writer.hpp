#pragma once

#include <filesystem>

#include "catalog/app_error.hpp"

namespace quorvane {

// Writes the blank prompt-archive template workbook to `path`; fails with
// "xlsx write failed: {reason}".
Result<void> build_archive_template(const std::filesystem::path& path);

}  // namespace quorvane
