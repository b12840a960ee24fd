#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "catalog/xlsx/cell_styles.hpp"
#include "catalog/xlsx/memory_budget.hpp"
#include "catalog/xlsx/package.hpp"
#include "catalog/xlsx/shared_strings.hpp"
#include "catalog/xlsx/sheet_reader.hpp"
#include "catalog/xlsx/zip_archive.hpp"

namespace quorvane::xlsx {

// The budget of what a workbook may make its reader hold (its shared strings, the texts and
// entries the catalog keeps, the parser's memory and the buffers values and rows are read into):
// a multiple of the workbook file's size, never less than a floor. A catalog holds each distinct
// text once, and spreadsheet writers deflate distinct texts up to about 120-fold (thousands of
// prompts sharing one long prefix); a file of 2 MB may hold 280 MB. Reading a real part takes
// little beside: its element and attribute names are under 64 bytes, its values under a few
// hundred, and the parser's buffer a few hundred kilobytes at most.
struct MemoryLimits {
  std::uint64_t floor_bytes = 128ull << 20;
  std::uint64_t per_file_byte = 140;
};

// An open .xlsx workbook: where the sheets asked for live, the shared strings and cell styles are
// read at open; each of those sheets is streamed on request.
class Workbook {
 public:
  // Only the sheets named in `sheets` (letter case included) can be read later.
  static std::expected<Workbook, std::string> open(const std::filesystem::path& path,
                                                   std::span<const std::string_view> sheets, ZipLimits limits = {},
                                                   MemoryLimits memory = {});

  // Streams the sheet named exactly `name` into `sink`; `name` is one of those asked for at open.
  std::expected<void, std::string> read_sheet(std::string_view name, RowSink& sink);

  // True once a read reached a limit: the workbook costs more than any real one, and every later
  // read fails with the same reason.
  bool refused() const { return !archive_.refusal().empty(); }

  const SharedStrings& shared_strings() const { return shared_; }
  // What the rows' receiver keeps is charged here too.
  MemoryBudget& budget() { return *budget_; }

 private:
  Workbook(std::unique_ptr<MemoryBudget> budget, ZipArchive archive, PackageLayout layout, SharedStrings shared,
           CellStyles styles)
      : budget_(std::move(budget)), archive_(std::move(archive)), layout_(std::move(layout)),
        shared_(std::move(shared)), styles_(std::move(styles)) {}

  // Held apart, so that what charges it may keep its address while the workbook moves.
  std::unique_ptr<MemoryBudget> budget_;
  ZipArchive archive_;
  PackageLayout layout_;
  SharedStrings shared_;
  CellStyles styles_;
};

}  // namespace quorvane::xlsx
