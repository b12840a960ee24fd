#pragma once

#include <filesystem>

#include "base/app_error.hpp"
#include "shell/app_handle.hpp"

namespace quorvane {

// The application data directory, or "app data dir: {reason}".
Result<std::filesystem::path> app_data_dir(const AppHandle& app);
// The data directory joined with "prompt_archive.xlsx", or the same error.
Result<std::filesystem::path> stored_archive_path(const AppHandle& app);

}  // namespace quorvane
