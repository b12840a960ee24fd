#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/app_error.hpp"
#include "catalog/model.hpp"
#include "catalog/xlsx/cell_value.hpp"

namespace quorvane {

namespace xlsx {
class Workbook;
struct ZipLimits;
struct MemoryLimits;
}

// The sheets a prompt archive is read from: subjects under either name, then the module sheets.
inline constexpr std::array<std::string_view, 6> kArchiveSheets = {"Subjects", "Maidens", "Outfits",
                                                                   "Poses",    "Actions", "Scenes"};

// Reads a prompt-archive workbook (.xlsx) into a catalog. Every failure is a Catalog error:
// "failed to open workbook {path}: {reason}", "Subjects sheet: {reason}", "{sheet} sheet: {reason}"
// or "workbook has no subjects — is this a valid prompt archive?".
Result<PromptCatalog> load_catalog(const std::filesystem::path& path);
// The same, under other bounds on what the workbook may cost (the defaults suit every real one).
Result<PromptCatalog> load_catalog(const std::filesystem::path& path, const xlsx::ZipLimits& zip,
                                   const xlsx::MemoryLimits& memory);

// The entries of one module sheet of a workbook opened with kArchiveSheets, keyed by (level, index); rows that do not fit are skipped, the
// lower of two rows with the same key wins. Fails with "{sheet} sheet: {reason}".
Result<PromptCatalog::ModuleMap> load_module_sheet(xlsx::Workbook& workbook, ModuleKind kind);

// The text of one cell as the catalog stores it (texts trimmed of Unicode white space, numbers
// as the shortest decimal without exponent, errors by name). Never fails.
std::string cell_text(const xlsx::CellValue& cell);

// Room for any text cell_text formats rather than finds as stored: a number, a boolean, an
// error's name.
using FormattedCellText = std::array<char, 400>;
// The same text without a copy: a text as stored (a string, an ISO date or duration, an error
// the reader does not know) is viewed where it lies, anything else is formatted into `room`.
std::string_view cell_text(const xlsx::CellValue& cell, FormattedCellText& room);

// The text with leading and trailing white space (the Unicode White_Space property) removed.
std::string_view trim_white_space(std::string_view text);

}  // namespace quorvane
