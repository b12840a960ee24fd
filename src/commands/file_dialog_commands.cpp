/*
 * Implements the two dialog-driven commands: a native dialog picks a workbook, the chosen file or
 * file URL becomes a local path, and the import or the template writing runs on that path. The
 * future functions are the worker tasks. Each owns its request, takes its arguments, and answers
 * with a result serialized as JSON or an error from async_app_error_to_invoke_error.
 */
#include "commands/file_dialog_commands.hpp"

#include "catalog/template_writer.hpp"
#include "commands/archive_commands.hpp"
#include "commands/command_arguments.hpp"
#include "commands/file_url.hpp"
#include "base/utf8.hpp"

namespace quorvane {

FileFilter workbook_filter() { return FileFilter{"Excel workbook", {"xlsx"}}; }

Result<ArchiveStatus> import_archive_with_dialog(AppHandle& app, SharedArchiveState& state) {
  OpenFileDialogOptions options{std::string(kImportDialogTitle), {workbook_filter()}};
  auto chosen = app.dialogs().pick_file(options);
  // A closed dialog is a rejection with code import_cancelled, not an empty success.
  if (!chosen) return std::unexpected(invalid_input("import_cancelled", "import cancelled — no file selected"));
  auto path = file_url_to_path(*chosen);
  if (!path) return std::unexpected(std::move(path.error()));
  // The archive lock is first taken inside import_from_path, after the dialog has closed.
  return import_from_path(app, state, *path);
}

Result<std::string> export_archive_template_with_dialog(AppHandle& app) {
  SaveFileDialogOptions options{std::string(kExportDialogTitle), {workbook_filter()}, std::string(kTemplateFileName)};
  auto chosen = app.dialogs().save_file(options);
  if (!chosen) return std::unexpected(invalid_input("export_cancelled", "export cancelled — no path selected"));
  auto path = file_url_to_path(*chosen);
  if (!path) return std::unexpected(std::move(path.error()));
  if (auto written = build_archive_template(*path); !written) return std::unexpected(std::move(written.error()));
  return utf8_lossy(path->string());
}

void import_archive_future(CommandRequest request) {
  run_guarded(request, [&]() {
    auto app = take_app(request);
    if (!app) return;
    auto state = take_state(request);
    if (!state) return;
    auto status = import_archive_with_dialog(*app, *state);
    if (!status) {
      request.reply.reject(JsonText{async_app_error_to_invoke_error(std::move(status.error()))});
      return;
    }
    request.reply.resolve(JsonText{serialize_archive_status(*status)});
  });
}

void export_archive_template_future(CommandRequest request) {
  run_guarded(request, [&]() {
    auto app = take_app(request);
    if (!app) return;
    auto path = export_archive_template_with_dialog(*app);
    if (!path) {
      request.reply.reject(JsonText{async_app_error_to_invoke_error(std::move(path.error()))});
      return;
    }
    // The path is answered as a JSON string, quoted and escaped by dump.
    request.reply.resolve(JsonText{nlohmann::json(*path).dump()});
  });
}

}  // namespace quorvane
