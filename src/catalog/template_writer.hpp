#pragma once

#include <filesystem>

#include "base/app_error.hpp"

namespace quorvane {

// Writes the blank prompt-archive template workbook to `path`; fails with
// "xlsx write failed: {reason}".
Result<void> build_archive_template(const std::filesystem::path& path);

// The Catalog error "xlsx write failed: {reason}" for an error code of the spreadsheet writer.
AppError map_xlsx_error(int error);

}  // namespace quorvane
