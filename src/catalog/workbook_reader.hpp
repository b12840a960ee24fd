#pragma once

#include <filesystem>

#include "catalog/app_error.hpp"
#include "catalog/model.hpp"

namespace quorvane {

// Reads a prompt-archive workbook (.xlsx) into a catalog. Every failure is a Catalog error:
// "failed to open workbook {path}: {reason}", "Subjects sheet: {reason}", "{sheet} sheet: {reason}"
// or "workbook has no subjects — is this a valid prompt archive?".
Result<PromptCatalog> load_catalog(const std::filesystem::path& path);

}  // namespace quorvane
