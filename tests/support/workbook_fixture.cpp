/*
 * Writes a prompt-archive workbook with libxlsxwriter. write_workbook adds the Subjects sheet
 * first, then uses write_modules for Outfits, Poses, Actions and Scenes in that order, so the
 * order of sheets in the file follows the order of the calls. Each sheet gets a header in row 0
 * and one data row per entry from row 1 down. Nothing reaches disk until workbook_close, and that
 * is the only step whose result is checked.
 */
#include "workbook_fixture.hpp"

#include <xlsxwriter.h>

#include <stdexcept>

namespace quorvane::testing {
namespace {

// Every module row gets level 1 and status "ok"; only the name and the prompt come from the entry.
void write_modules(lxw_workbook* book, const char* sheet_name, const std::vector<FixtureModule>& modules) {
  lxw_worksheet* sheet = workbook_add_worksheet(book, sheet_name);
  worksheet_write_string(sheet, 0, 0, "Name", nullptr);
  worksheet_write_string(sheet, 0, 1, "Level", nullptr);
  worksheet_write_string(sheet, 0, 2, "Status", nullptr);
  worksheet_write_string(sheet, 0, 3, "Prompt", nullptr);
  lxw_row_t row = 1;
  for (const auto& module : modules) {
    worksheet_write_string(sheet, row, 0, module.name.c_str(), nullptr);
    worksheet_write_number(sheet, row, 1, 1, nullptr);
    worksheet_write_string(sheet, row, 2, "ok", nullptr);
    worksheet_write_string(sheet, row, 3, module.prompt.c_str(), nullptr);
    ++row;
  }
}

}  // namespace

void write_workbook(const std::filesystem::path& path, const FixtureWorkbook& workbook) {
  lxw_workbook* book = workbook_new(path.c_str());
  if (book == nullptr) throw std::runtime_error("cannot create workbook " + path.string());
  lxw_worksheet* subjects = workbook_add_worksheet(book, "Subjects");
  worksheet_write_string(subjects, 0, 0, "Name", nullptr);
  worksheet_write_string(subjects, 0, 1, "Body", nullptr);
  lxw_row_t row = 1;
  for (const auto& [name, body] : workbook.subjects) {
    worksheet_write_string(subjects, row, 0, name.c_str(), nullptr);
    worksheet_write_string(subjects, row, 1, body.c_str(), nullptr);
    ++row;
  }
  write_modules(book, "Outfits", workbook.outfits);
  write_modules(book, "Poses", workbook.poses);
  write_modules(book, "Actions", workbook.actions);
  write_modules(book, "Scenes", workbook.scenes);
  if (workbook_close(book) != LXW_NO_ERROR) throw std::runtime_error("cannot write workbook " + path.string());
}

}  // namespace quorvane::testing
