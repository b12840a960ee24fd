#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/xlsx/zip_archive.hpp"

namespace quorvane::xlsx {

struct SheetPart {
  std::string name;  // as the user sees it on the tab
  std::string part;  // path of its part inside the archive
};

// Where the workbook keeps its pieces, found through the package relationships rather than
// guessed from customary file names.
struct PackageLayout {
  std::vector<SheetPart> sheets;
  std::string shared_strings;  // empty when the workbook has none
  std::string styles;          // empty when the workbook has none
};

std::expected<PackageLayout, std::string> read_package_layout(ZipArchive& archive);

// Resolves a relationship target against the folder of the part that names it.
std::string resolve_part_path(std::string_view source_part, std::string_view target);

}  // namespace quorvane::xlsx
