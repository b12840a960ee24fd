#pragma once

#include <string>

#include "archive/archive_state.hpp"
#include "base/app_error.hpp"
#include "shell/app_handle.hpp"
#include "shell/command_request.hpp"

namespace quorvane {

inline constexpr std::string_view kImportDialogTitle = "Import prompt archive";
inline constexpr std::string_view kExportDialogTitle = "Save archive template";
inline constexpr std::string_view kTemplateFileName = "prompt_archive_template.xlsx";

// The filter of both dialogs: "Excel workbook" with the extension "xlsx".
FileFilter workbook_filter();

// Bodies: the dialog (no lock held while it is open), then the import or the template.
Result<ArchiveStatus> import_archive_with_dialog(AppHandle& app, SharedArchiveState& state);
// The chosen path as text, not valid UTF-8 replaced by U+FFFD.
Result<std::string> export_archive_template_with_dialog(AppHandle& app);

// The tasks the dispatcher moves a request into; they run on a worker of the asynchronous run
// time, take their arguments from the request and answer it.
void import_archive_future(CommandRequest request);
void export_archive_template_future(CommandRequest request);

}  // namespace quorvane
