#pragma once

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "catalog/xlsx/cell_styles.hpp"
#include "catalog/xlsx/package.hpp"
#include "catalog/xlsx/shared_strings.hpp"
#include "catalog/xlsx/sheet_reader.hpp"
#include "catalog/xlsx/zip_archive.hpp"

namespace quorvane::xlsx {

// The budget of what a workbook may make its reader hold (its shared strings, the texts and
// entries the catalog keeps): a multiple of the workbook file's size, never less than a floor.
// A catalog holds each distinct text once, and spreadsheet writers deflate distinct texts up to
// about 120-fold (thousands of prompts sharing one long prefix); a file of 2 MB may hold 280 MB.
struct TextLimits {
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
                                                   TextLimits text = {});

  // Streams the sheet named exactly `name` into `sink`; `name` is one of those asked for at open.
  std::expected<void, std::string> read_sheet(std::string_view name, RowSink& sink);

  // True once a read reached a limit: the workbook costs more than any real one, and every later
  // read fails with the same reason.
  bool refused() const { return !archive_.refusal().empty(); }

  const SharedStrings& shared_strings() const { return shared_; }
  // What the rows' receiver keeps is spent from here too.
  TextBudget& budget() { return budget_; }

 private:
  Workbook(ZipArchive archive, PackageLayout layout, SharedStrings shared, CellStyles styles, TextBudget budget)
      : archive_(std::move(archive)), layout_(std::move(layout)), shared_(std::move(shared)),
        styles_(std::move(styles)), budget_(budget) {}

  ZipArchive archive_;
  PackageLayout layout_;
  SharedStrings shared_;
  CellStyles styles_;
  TextBudget budget_;
};

}  // namespace quorvane::xlsx
