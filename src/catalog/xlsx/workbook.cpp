/*
 * Opens the archive, sizes the memory budget from the file's size, then reads the package layout,
 * the shared strings and the cell styles, all charged to that budget. Shared strings or styles
 * whose part is unnamed or absent from the archive stay empty. read_sheet then finds a listed
 * sheet by exact name and streams its part.
 */
#include "catalog/xlsx/workbook.hpp"

#include <algorithm>
#include <cstdint>

#include "catalog/xlsx/saturating.hpp"

namespace quorvane::xlsx {

std::expected<Workbook, std::string> Workbook::open(const std::filesystem::path& path,
                                                    std::span<const std::string_view> sheets, ZipLimits limits,
                                                    MemoryLimits memory) {
  auto archive = ZipArchive::open(path, limits);
  if (!archive) return std::unexpected(archive.error());
  // Example: a 2 MB file times 140 gives 280 MB, above the 128 MiB floor; a 100 KB file gives 14
  // MB, so the floor is used.
  auto budget = std::make_unique<MemoryBudget>(
      std::max(memory.floor_bytes, saturating_product(archive->file_bytes(), memory.per_file_byte)));

  auto layout = read_package_layout(*archive, sheets, *budget);
  if (!layout) return std::unexpected(layout.error());
  // The budget lives behind a unique_ptr, so what is charged to it still points at it after it
  // moves into the Workbook.
  SharedStrings shared(*budget);
  if (!layout->shared_strings.empty() && archive->contains(layout->shared_strings)) {
    auto read = SharedStrings::read(*archive, layout->shared_strings, *budget);
    if (!read) return std::unexpected(read.error());
    shared = std::move(*read);
  }
  CellStyles styles;
  if (!layout->styles.empty() && archive->contains(layout->styles)) {
    auto read = CellStyles::read(*archive, layout->styles, *budget);
    if (!read) return std::unexpected(read.error());
    styles = std::move(*read);
  }
  return Workbook(std::move(budget), std::move(*archive), std::move(*layout), std::move(shared), std::move(styles));
}

std::expected<void, std::string> Workbook::read_sheet(std::string_view name, RowSink& sink) {
  // Once a read has reached a limit, the same refusal is returned without reading again.
  if (refused()) return std::unexpected(archive_.refusal());
  for (const auto& sheet : layout_.sheets) {
    // A sheet with this name that is not listed is skipped, so the search ends in the not-found
    // error.
    if (sheet.name != name || !sheet.listed) continue;
    // The first listed sheet with the name decides the result; a later one is never tried.
    if (sheet.part.empty()) return std::unexpected("sheet " + sheet.name + " has no part in the workbook");
    return read_sheet_rows(archive_, sheet.part, shared_, styles_, sink, *budget_);
  }
  return std::unexpected("no sheet named " + std::string(name) + " in the workbook");
}

}  // namespace quorvane::xlsx
