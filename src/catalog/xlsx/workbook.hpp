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

// An open .xlsx workbook: its sheet list, shared strings and cell styles are read at open; each
// sheet is streamed on request.
class Workbook {
 public:
  static std::expected<Workbook, std::string> open(const std::filesystem::path& path, ZipLimits limits = {});

  // Streams the sheet named exactly `name` (letter case included) into `sink`.
  std::expected<void, std::string> read_sheet(std::string_view name, RowSink& sink);

 private:
  Workbook(ZipArchive archive, PackageLayout layout, SharedStrings shared, CellStyles styles)
      : archive_(std::move(archive)), layout_(std::move(layout)), shared_(std::move(shared)),
        styles_(std::move(styles)) {}

  ZipArchive archive_;
  PackageLayout layout_;
  SharedStrings shared_;
  CellStyles styles_;
};

}  // namespace quorvane::xlsx
