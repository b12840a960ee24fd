#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/xlsx/memory_budget.hpp"
#include "catalog/xlsx/zip_archive.hpp"

namespace quorvane::xlsx {

// One of the sheets asked for at open.
struct SheetPart {
  std::string name;     // as asked for (and as the user sees it on the tab)
  bool listed = false;  // the workbook lists a sheet of this name
  std::string part;     // path of its part inside the archive; empty when its relationship is missing
};

// Where the workbook keeps the pieces the reader needs, found through the package relationships
// rather than guessed from customary file names.
struct PackageLayout {
  std::vector<SheetPart> sheets;  // one per name asked for, in the order asked
  std::string shared_strings;     // empty when the workbook has none
  std::string styles;             // empty when the workbook has none
};

// Reads the layout, keeping only what concerns the sheets named in `wanted`: a workbook may list
// thousands of sheets and relationships with names of megabytes, and none of that is held.
// What parsing holds is charged to `budget`.
std::expected<PackageLayout, std::string> read_package_layout(ZipArchive& archive,
                                                              std::span<const std::string_view> wanted,
                                                              MemoryBudget& budget);

// The folder of a part, split once, against which the targets of the part's relationships resolve.
class PartFolder {
 public:
  explicit PartFolder(std::string_view part);
  // The part `target` names ("worksheets/sheet1.xml", "../media/a.png", "/xl/styles.xml").
  std::string resolve(std::string_view target) const;

 private:
  std::vector<std::string_view> segments_;
};

// Resolves a relationship target against the folder of the part that names it.
std::string resolve_part_path(std::string_view source_part, std::string_view target);

}  // namespace quorvane::xlsx
