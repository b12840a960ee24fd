#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "catalog/xlsx/cell_styles.hpp"
#include "catalog/xlsx/package.hpp"
#include "catalog/xlsx/shared_strings.hpp"
#include "catalog/xlsx/sheet_reader.hpp"
#include "catalog/xlsx/zip_archive.hpp"

namespace quorvane::xlsx {

// The budget of texts a workbook may make the reader keep (its shared strings and the cells read
// from all its sheets): a multiple of the workbook file's size, never less than a floor. Texts
// deflate three- to fivefold, so real archives stay within a few times their file's size; only
// texts repeated across many rows go further.
struct TextLimits {
  std::uint64_t floor_bytes = 32ull << 20;
  std::uint64_t per_file_byte = 16;
};

// An open .xlsx workbook: its sheet list, shared strings and cell styles are read at open; each
// sheet is streamed on request.
class Workbook {
 public:
  static std::expected<Workbook, std::string> open(const std::filesystem::path& path, ZipLimits limits = {},
                                                   TextLimits text = {});

  // Streams the sheet named exactly `name` (letter case included) into `sink`.
  std::expected<void, std::string> read_sheet(std::string_view name, RowSink& sink);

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
