/*
 * Builds the blank prompt-archive template with libxlsxwriter. The workbook is first assembled in
 * memory: a Subjects sheet, one sheet per kModuleSheets entry, and a HowTo sheet. Only then is the
 * target file opened, and workbook_close writes it. Each step returns a Result, and the first
 * failure stops the build. Library error codes become Catalog errors through map_xlsx_error.
 * Because WorkbookPtr frees an unfinished workbook on every early return, a failed sheet leaves
 * any existing file at the path untouched.
 */
#include "catalog/template_writer.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

#include <xlsxwriter.h>

#include "base/atomic_file.hpp"
#include "base/utf8.hpp"

namespace quorvane {

namespace {

// Lets unique_ptr free a workbook that is never closed, so every early return in
// build_archive_template releases it.
struct WorkbookFree {
  void operator()(lxw_workbook* workbook) const { lxw_workbook_free(workbook); }
};
using WorkbookPtr = std::unique_ptr<lxw_workbook, WorkbookFree>;

AppError map_xlsx_error_text(std::string reason) { return AppError::catalog("xlsx write failed: " + reason); }

struct ModuleSheet {
  const char* name;
  const char* entry;
  double level;
  const char* prompt;
};

// Each module sheet gets one example row. The entry name ends in L{level}-{index}, which
// module_key_of in the reader parses from the last 'L': "Outfit L1-01" gives level 1, index 1.
constexpr std::array<ModuleSheet, 4> kModuleSheets = {{
    {"Outfits", "Outfit L1-01", 1, "e.g. wearing school uniform, white blouse \u2014 outfit prompt for 1lvl1"},
    {"Poses", "Pose L2-01", 2, "e.g. standing, looking at viewer \u2014 pose prompt for 2lvl1"},
    {"Actions", "Action L1-02", 1, "e.g. holding a book, slight smile \u2014 action prompt for 1lvl2"},
    {"Scenes", "Scene L3-01", 3, "e.g. classroom interior, soft daylight \u2014 optional scene for 3lvl1"},
}};

constexpr std::array<const char*, 18> kHowTo = {
    "Quorvane archive template",
    "",
    "Sheets Subjects / Outfits / Poses / Actions / Scenes are required.",
    "HowTo is ignored by the app \u2014 safe to delete.",
    "",
    "Subjects: Excel row number is the query id (row 2 \u2192 query starts with 2).",
    "Only Name + Body are used; Body is the character prompt text.",
    "",
    "Outfits/Poses/Actions/Scenes:",
    "  Name MUST end with L{level}-{index} e.g. Outfit L1-01 \u2192 query 1lvl1",
    "  Level column is informational; Status USE marks an active row",
    "  Prompt is the text joined into the composed output",
    "",
    "Query example: 2 1lvl1 2lvl1 1lvl2",
    "  \u2192 Subject row 2 Body + Outfit L1-01 + Pose L2-01 + Action L1-02",
    "Optional scene: \u2026 3lvl1 appends Scene L3-01",
    "",
    "Replace every e.g. hint with your own text, then Upload archive in the app.",
};

Result<lxw_worksheet*> add_sheet(lxw_workbook* workbook, const char* name) {
  // The name is validated first so that a rejected name reports the library's own reason.
  // Otherwise it would only show up as a null sheet.
  if (const lxw_error error = workbook_validate_sheet_name(workbook, name); error != LXW_NO_ERROR) {
    return std::unexpected(map_xlsx_error(error));
  }
  lxw_worksheet* sheet = workbook_add_worksheet(workbook, name);
  // A null sheet after validation is reported as an allocation failure.
  if (!sheet) return std::unexpected(map_xlsx_error(LXW_ERROR_MEMORY_MALLOC_FAILED));
  return sheet;
}

Result<void> write_text(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t column, const char* text) {
  // An empty text is not stored: the cell stays absent.
  if (const lxw_error error = worksheet_write_string(sheet, row, column, text, nullptr); error != LXW_NO_ERROR) {
    return std::unexpected(map_xlsx_error(error));
  }
  return {};
}

Result<void> write_row(lxw_worksheet* sheet, lxw_row_t row, std::array<const char*, 4> texts) {
  // Writes columns 0 to 3 from left to right and stops at the first cell that fails.
  for (lxw_col_t column = 0; column < texts.size(); ++column) {
    if (auto written = write_text(sheet, row, column, texts[column]); !written) return written;
  }
  return {};
}

Result<void> write_subjects(lxw_workbook* workbook) {
  auto sheet = add_sheet(workbook, "Subjects");
  if (!sheet) return std::unexpected(std::move(sheet.error()));
  // Row 0 holds the headers, and row 1 holds the example subject.
  if (auto row = write_row(*sheet, 0, {"Name", "Body", "Outfit", "Accessories"}); !row) return row;
  return write_row(*sheet, 1,
                   {"e.g. Alice (display name)", "e.g. 1girl, long hair, blue eyes \u2014 full body/character prompt",
                    "e.g. optional notes (ignored by composer)", "e.g. optional notes (ignored by composer)"});
}

Result<void> write_module_sheet(lxw_workbook* workbook, const ModuleSheet& module) {
  auto sheet = add_sheet(workbook, module.name);
  if (!sheet) return std::unexpected(std::move(sheet.error()));
  if (auto row = write_row(*sheet, 0, {"Name", "Level", "Status", "Prompt"}); !row) return row;
  if (auto cell = write_text(*sheet, 1, 0, module.entry); !cell) return cell;
  // The level goes in as a number cell, not text. Only row 1 is filled on each module sheet.
  if (const lxw_error error = worksheet_write_number(*sheet, 1, 1, module.level, nullptr); error != LXW_NO_ERROR) {
    return std::unexpected(map_xlsx_error(error));
  }
  // "USE" in the Status column marks the example row as active.
  if (auto cell = write_text(*sheet, 1, 2, "USE"); !cell) return cell;
  return write_text(*sheet, 1, 3, module.prompt);
}

Result<void> write_how_to(lxw_workbook* workbook) {
  auto sheet = add_sheet(workbook, "HowTo");
  if (!sheet) return std::unexpected(std::move(sheet.error()));
  // Each HowTo line gets its own row in column A, in array order.
  for (lxw_row_t row = 0; row < kHowTo.size(); ++row) {
    if (auto cell = write_text(*sheet, row, 0, kHowTo[row]); !cell) return cell;
  }
  return {};
}

AppError creating_error(const std::filesystem::path& path, std::string_view reason) {
  // Joins the library's message for a file it cannot create with the path and the system reason.
  return map_xlsx_error_text(std::string(lxw_strerror(LXW_ERROR_CREATING_XLSX_FILE)) + " " + path_text(path) + ": " +
                             std::string(reason));
}

// The writer reports a file it cannot create without the file system's reason; opening the file
// the same way it will (create or truncate) first yields that reason. Only a regular file is
// written: opening a named pipe for writing would wait for a reader that may never come.
Result<void> prepare_target(const std::filesystem::path& path) {
  // A path that special_file_error flags is refused before open is called.
  if (auto special = special_file_error(path)) return std::unexpected(creating_error(path, *special));
  // O_NONBLOCK makes the open of a FIFO with no reader fail with ENXIO, rather than block. O_TRUNC
  // empties an existing file, which is why this runs only after all sheets are built.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(creating_error(path, std::strerror(errno)));
  ::close(fd);
  return {};
}

}  // namespace

// The int is cast back to lxw_error, so only the library's own codes give a meaningful message.
AppError map_xlsx_error(int error) { return map_xlsx_error_text(lxw_strerror(static_cast<lxw_error>(error))); }

Result<void> build_archive_template(const std::filesystem::path& path) {
  // The file system would take the path only up to the NUL and write another file.
  if (path.native().find('\0') != std::string::npos) {
    return std::unexpected(map_xlsx_error_text(path_text(path) + ": the path holds a NUL character"));
  }
  // workbook_new only records the path. No file is touched until workbook_close.
  WorkbookPtr workbook(workbook_new(path.c_str()));
  if (!workbook) return std::unexpected(map_xlsx_error(LXW_ERROR_MEMORY_MALLOC_FAILED));
  if (auto written = write_subjects(workbook.get()); !written) return written;
  for (const auto& module : kModuleSheets) {
    if (auto written = write_module_sheet(workbook.get(), module); !written) return written;
  }
  if (auto written = write_how_to(workbook.get()); !written) return written;
  // The target is checked last, after every sheet succeeds, so a failure before this point leaves
  // the file as it was.
  if (auto target = prepare_target(path); !target) return target;
  // workbook_close saves and frees the workbook, whatever the outcome.
  if (const lxw_error error = workbook_close(workbook.release()); error != LXW_NO_ERROR) {
    return std::unexpected(map_xlsx_error(error));
  }
  return {};
}

}  // namespace quorvane
