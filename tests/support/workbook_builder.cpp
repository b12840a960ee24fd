/*
 * Writes .xlsx workbooks for tests through libxlsxwriter. The constructor creates the workbook and
 * picks shared or inline strings. Each chained sheet() call appends a worksheet, and save() writes
 * the file once, after the last sheet. write_archive builds the five-sheet archive layout, putting
 * a header row before the given rows.
 */
#include "workbook_builder.hpp"

#include <stdexcept>

#include <xlsxwriter.h>

namespace quorvane::testing {

namespace {

lxw_workbook* new_workbook(const std::filesystem::path& path, Strings strings) {
  // The writer's constant-memory mode writes every text inline in its cell.
  lxw_workbook_options options{};
  // Inline mode writes rows to disk as they come, which sheet() allows because it writes rows in
  // increasing order.
  options.constant_memory = strings == Strings::Inline ? LXW_TRUE : LXW_FALSE;
  return workbook_new_opt(path.c_str(), &options);
}

}  // namespace

WorkbookBuilder::WorkbookBuilder(const std::filesystem::path& path, Strings strings)
    : workbook_(new_workbook(path, strings)) {
  // workbook_new_opt returns null when the workbook cannot be created, for example when the path
  // is not writable.
  if (!workbook_) throw std::runtime_error("workbook_new failed for " + path.string());
}

WorkbookBuilder::~WorkbookBuilder() {
  // Reached with a non-null workbook only when save() was not called; the workbook is then freed
  // without writing the file.
  if (workbook_) lxw_workbook_free(workbook_);
}

// Reuses a format already made for the same number-format code, so each distinct code adds one
// format to the workbook, which owns it; the search is linear over the codes seen so far.
lxw_format* WorkbookBuilder::format_for(const std::string& code) {
  for (const auto& [known, format] : formats_) {
    if (known == code) return format;
  }
  lxw_format* format = workbook_add_format(workbook_);
  format_set_num_format(format, code.c_str());
  formats_.emplace_back(code, format);
  return format;
}

WorkbookBuilder& WorkbookBuilder::sheet(const std::string& name, const std::vector<RowInput>& rows,
                                        std::uint32_t first_row, std::uint16_t first_column) {
  lxw_worksheet* sheet = workbook_add_worksheet(workbook_, name.c_str());
  if (!sheet) throw std::runtime_error("cannot add sheet " + name);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    // Rows and columns count from the given offsets, so callers can place the data away from the
    // top-left cell.
    const auto row = static_cast<lxw_row_t>(first_row + r);
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      const auto column = static_cast<lxw_col_t>(first_column + c);
      const auto& cell = rows[r][c];
      lxw_error error = LXW_NO_ERROR;
      if (const auto* text = std::get_if<std::string>(&cell)) {
        error = worksheet_write_string(sheet, row, column, text->c_str(), nullptr);
      } else if (const auto* literal = std::get_if<const char*>(&cell)) {
        error = worksheet_write_string(sheet, row, column, *literal, nullptr);
      } else if (const auto* number = std::get_if<double>(&cell)) {
        error = worksheet_write_number(sheet, row, column, *number, nullptr);
      } else if (const auto* integer = std::get_if<int>(&cell)) {
        error = worksheet_write_number(sheet, row, column, *integer, nullptr);
      } else if (const auto* flag = std::get_if<bool>(&cell)) {
        // Booleans are stored as spreadsheet TRUE/FALSE cells, not as the numbers 1 and 0.
        error = worksheet_write_boolean(sheet, row, column, *flag ? 1 : 0, nullptr);
      } else if (const auto* formatted = std::get_if<Formatted>(&cell)) {
        error = worksheet_write_number(sheet, row, column, formatted->value, format_for(formatted->format));
      } else if (const auto* formula = std::get_if<FormulaText>(&cell)) {
        // The formula is stored with its given result text as the cached value, which readers that
        // do not recalculate will show.
        error = worksheet_write_formula_str(sheet, row, column, formula->formula.c_str(), nullptr,
                                            formula->result.c_str());
      }
      // The first failing cell stops the whole sheet with the library's error text.
      if (error != LXW_NO_ERROR) throw std::runtime_error(std::string("cell write failed: ") + lxw_strerror(error));
    }
  }
  return *this;
}

void WorkbookBuilder::save() {
  const lxw_error error = workbook_close(workbook_);
  // workbook_close releases the workbook even when writing fails, so the pointer is cleared before
  // any throw to keep the destructor from freeing it again.
  workbook_ = nullptr;
  if (error != LXW_NO_ERROR) throw std::runtime_error(std::string("workbook save failed: ") + lxw_strerror(error));
}

// Smallest complete archive: one subject and one row in each module sheet.
ArchiveInput one_subject_archive() {
  ArchiveInput input;
  input.subjects = {{"Alice", "long hair"}};
  input.outfits = {{"Outfit L1-01", 1, "USE", "school uniform"}};
  input.poses = {{"Pose L2-01", 2, "USE", "standing"}};
  input.actions = {{"Action L1-02", 1, "USE", "reading"}};
  input.scenes = {{"Scene L3-01", 3, "USE", "classroom"}};
  return input;
}

void write_archive(const std::filesystem::path& path, const ArchiveInput& input, Strings strings) {
  WorkbookBuilder builder(path, strings);
  // Places the header as the first row, ahead of the caller's rows.
  const auto with_header = [](RowInput header, const std::vector<RowInput>& rows) {
    std::vector<RowInput> all{std::move(header)};
    all.insert(all.end(), rows.begin(), rows.end());
    return all;
  };
  const RowInput module_header = {"Name", "Level", "Status", "Prompt"};
  // Sheets are added in this fixed order, and save() comes last, after all five are filled.
  builder.sheet("Subjects", with_header({"Name", "Body"}, input.subjects))
      .sheet("Outfits", with_header(module_header, input.outfits))
      .sheet("Poses", with_header(module_header, input.poses))
      .sheet("Actions", with_header(module_header, input.actions))
      .sheet("Scenes", with_header(module_header, input.scenes))
      .save();
}

}  // namespace quorvane::testing
