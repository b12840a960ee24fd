#pragma once

#include <filesystem>
#include <string>

#include "base/app_error.hpp"
#include "catalog/model.hpp"
#include "catalog/xlsx/cell_value.hpp"

namespace quorvane {

namespace xlsx {
class Workbook;
}

// Reads a prompt-archive workbook (.xlsx) into a catalog. Every failure is a Catalog error:
// "failed to open workbook {path}: {reason}", "Subjects sheet: {reason}", "{sheet} sheet: {reason}"
// or "workbook has no subjects — is this a valid prompt archive?".
Result<PromptCatalog> load_catalog(const std::filesystem::path& path);

// The entries of one module sheet keyed by (level, index); rows that do not fit are skipped, the
// lower of two rows with the same key wins. Fails with "{sheet} sheet: {reason}".
Result<PromptCatalog::ModuleMap> load_module_sheet(xlsx::Workbook& workbook, ModuleKind kind);

// The text of one cell as the catalog stores it (texts trimmed of Unicode white space, numbers
// as the shortest decimal without exponent, errors by name). Never fails.
std::string cell_text(const xlsx::CellValue& cell);

}  // namespace quorvane
