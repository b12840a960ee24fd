#pragma once

#include "temp_dir.hpp"  // the suites use both together

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <variant>
#include <vector>

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

namespace quorvane::testing {

// A number shown with a number format (a date, a time, a custom code).
struct Formatted {
  double value = 0;
  std::string format;  // a format code such as "yyyy-mm-dd"
};
// A formula whose cached result is a text.
struct FormulaText {
  std::string formula;
  std::string result;
};

// One cell to write; std::monostate writes nothing.
using CellInput = std::variant<std::monostate, std::string, const char*, double, int, bool, Formatted, FormulaText>;
using RowInput = std::vector<CellInput>;

// How the writer stores texts: once in the shared-strings table, or inline in each cell.
enum class Strings { Shared, Inline };

// Writes real .xlsx files for tests with the same spreadsheet writer the program uses, one sheet
// at a time, in the order the sheets are added.
class WorkbookBuilder {
 public:
  explicit WorkbookBuilder(const std::filesystem::path& path, Strings strings = Strings::Shared);
  ~WorkbookBuilder();
  WorkbookBuilder(const WorkbookBuilder&) = delete;
  WorkbookBuilder& operator=(const WorkbookBuilder&) = delete;

  // Adds a sheet and writes `rows` into it from (first_row, first_column), both counted from 0.
  WorkbookBuilder& sheet(const std::string& name, const std::vector<RowInput>& rows, std::uint32_t first_row = 0,
                         std::uint16_t first_column = 0);
  // Saves the file; throws std::runtime_error when the writer fails.
  void save();

 private:
  lxw_format* format_for(const std::string& code);

  lxw_workbook* workbook_ = nullptr;
  std::vector<std::pair<std::string, lxw_format*>> formats_;
};

// A complete prompt archive: a "Subjects" sheet and the four module sheets, each with a header row.
struct ArchiveInput {
  std::vector<RowInput> subjects;  // rows below the header: name, body
  std::vector<RowInput> outfits;   // rows below the header: name, level, status, prompt
  std::vector<RowInput> poses;
  std::vector<RowInput> actions;
  std::vector<RowInput> scenes;
};
void write_archive(const std::filesystem::path& path, const ArchiveInput& input,
                   Strings strings = Strings::Shared);

// The smallest archive that loads: one subject and one row in each module sheet.
ArchiveInput one_subject_archive();


}  // namespace quorvane::testing
