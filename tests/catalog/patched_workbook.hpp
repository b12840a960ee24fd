#pragma once
// Edits the parts of a workbook written by the spreadsheet writer, to put in cells or markup that
// current spreadsheet programs write but the writer cannot (newer error values, odd number texts,
// cells without values), and hostile content.
#include <cstdint>
#include <filesystem>
#include <string>

namespace quorvane::testing {

std::string read_part(const std::filesystem::path& workbook, const std::string& part);
// Replaces a part's whole text; it is deflated as the writer deflates.
void replace_part(const std::filesystem::path& workbook, const std::string& part, const std::string& text);
// Appends `cells` (<c> elements right of the row's own) to row `row` of a sheet part, or adds the
// row in its place when the sheet has none.
void add_cells(const std::filesystem::path& workbook, const std::string& part, std::uint32_t row,
               const std::string& cells);
// Replaces the cell `reference` (such as "B1") of a sheet part with `cell`.
void replace_cell(const std::filesystem::path& workbook, const std::string& part, const std::string& reference,
                  const std::string& cell);

}  // namespace quorvane::testing
