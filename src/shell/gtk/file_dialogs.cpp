/*
 * Shows GTK native file choosers and turns their answers into URIs or dialog files.
 * show_file_chooser configures a GtkFileChooserNative and boxes it together with the completion
 * callback until the response handler unboxes both. GtkFileDialogs wraps this for worker threads:
 * it posts the chooser to the main loop and blocks on a promise. That promise is settled by
 * whichever comes first, the chooser's answer or cancel_all, each taking the promise out of
 * pending_.
 */
#include "shell/gtk/file_dialogs.hpp"

#include <algorithm>
#include <filesystem>

#include "shell/gtk/main_thread.hpp"

namespace quorvane::gtk {

namespace {

// "xlsx" -> "*.[xX][lL][sS][xX]": GTK 3 matches patterns case-sensitively.
std::string any_case_pattern(const std::string& extension) {
  // Characters other than ASCII letters, such as digits and dots, are copied as they are, so
  // "tar.gz" becomes "*.[tT][aA][rR].[gG][zZ]" and "mp3" becomes "*.[mM][pP]3".
  if (extension == "*") return extension;
  std::string pattern = "*.";
  for (char c : extension) {
    bool lower = c >= 'a' && c <= 'z';
    bool upper = c >= 'A' && c <= 'Z';
    if (!lower && !upper) {
      pattern += c;
      continue;
    }
    pattern += '[';
    pattern += lower ? c : static_cast<char>(c - 'A' + 'a');
    pattern += upper ? c : static_cast<char>(c - 'a' + 'A');
    pattern += ']';
  }
  return pattern;
}

// Holds the dialog reference so the native chooser stays alive after show_file_chooser returns,
// until it answers.
struct ChooserState {
  GObjectPtr<GtkFileChooserNative> dialog;
  std::move_only_function<void(std::vector<std::string>)> done;
};

void on_chooser_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  // The boxed state is freed when this handler returns. URIs are read only on accept, so
  // cancelling or closing gives an empty list.
  auto state = unbox<ChooserState>(data);
  std::vector<std::string> uris;
  if (response == GTK_RESPONSE_ACCEPT) {
    GStringListPtr list(gtk_file_chooser_get_uris(GTK_FILE_CHOOSER(dialog)));
    for (GSList* it = list.get(); it != nullptr; it = it->next) uris.emplace_back(static_cast<char*>(it->data));
  }
  gtk_native_dialog_destroy(dialog);
  // The dialog is destroyed and its reference dropped before done runs.
  state->dialog.reset();
  state->done(std::move(uris));
}

}  // namespace

GObjectPtr<GtkFileFilter> make_file_filter(const FileFilter& filter) {
  // g_object_ref_sink turns the new filter's floating reference into the one this pointer owns.
  GObjectPtr<GtkFileFilter> gtk_filter(GTK_FILE_FILTER(g_object_ref_sink(gtk_file_filter_new())));
  gtk_file_filter_set_name(gtk_filter.get(), filter.name.c_str());
  for (const auto& extension : filter.extensions) {
    gtk_file_filter_add_pattern(gtk_filter.get(), any_case_pattern(extension).c_str());
  }
  return gtk_filter;
}

void show_file_chooser(const ChooserOptions& options, std::move_only_function<void(std::vector<std::string>)> done) {
  // Save takes precedence over directory, so folder picking only applies to open.
  GtkFileChooserAction action = options.save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                : options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                    : GTK_FILE_CHOOSER_ACTION_OPEN;
  GObjectPtr<GtkFileChooserNative> dialog(
      gtk_file_chooser_native_new(options.title.c_str(), options.parent, action, nullptr, nullptr));
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog.get());
  gtk_file_chooser_set_select_multiple(chooser, options.multiple && !options.save);
  if (options.save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  for (const auto& f : options.filters) {
    // The temporary's reference is released at the end of this statement, leaving the chooser's
    // own.
    gtk_file_chooser_add_filter(chooser, make_file_filter(f).get());  // takes a reference of its own
  }
  if (options.default_path) {
    std::filesystem::path p(*options.default_path);
    if (options.save) {
      // For save, a relative default such as "report.txt" only fills in the name, while
      // "/home/u/report.txt" also opens "/home/u".
      if (p.has_parent_path() && p.is_absolute()) gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
      if (p.has_filename()) gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
    } else if (p.is_absolute()) {
      // For open, only absolute paths count. An existing directory becomes the current folder;
      // anything else, including a path whose check fails, is preselected as a file.
      std::error_code ec;
      if (std::filesystem::is_directory(p, ec))
        gtk_file_chooser_set_current_folder(chooser, p.c_str());
      else
        gtk_file_chooser_set_filename(chooser, p.c_str());
    }
  }
  GtkNativeDialog* native = GTK_NATIVE_DIALOG(dialog.get());
  // The chooser is modal only when it has a parent window.
  gtk_native_dialog_set_modal(native, options.parent != nullptr);
  // The dialog is kept by its state until it answers.
  g_signal_connect(native, "response", G_CALLBACK(on_chooser_response),
                   box(ChooserState{std::move(dialog), std::move(done)}));
  gtk_native_dialog_show(native);
}

namespace {
std::optional<DialogFile> dialog_file_from_uri(const std::string& uri) {
  GCharPtr path(g_filename_from_uri(uri.c_str(), nullptr, nullptr));
  if (path) return DialogFile(std::filesystem::path(path.get()));
  return DialogFile(FileUrl{uri});
}
}  // namespace

std::optional<DialogFile> GtkFileDialogs::run_on_main(bool save, std::string title, std::vector<FileFilter> filters,
                                                      std::optional<std::string> default_name) {
  // Shared so that the settle lambda, pending_ and this frame all hold the same promise.
  auto promise = std::make_shared<std::promise<std::optional<DialogFile>>>();
  auto future = promise->get_future();
  {
    std::lock_guard lock(mutex_);
    pending_.push_back(promise);
  }
  // Sets the promise only if it is still listed, under the mutex, so it is set once whether the
  // chooser or cancel_all reaches it first.
  auto settle = [this, promise](std::optional<DialogFile> value) {
    std::lock_guard lock(mutex_);
    auto it = std::find(pending_.begin(), pending_.end(), promise);
    if (it == pending_.end()) return;  // already released by cancel_all
    pending_.erase(it);
    promise->set_value(std::move(value));
  };
  ChooserOptions options;
  options.save = save;
  options.title = std::move(title);
  options.filters = std::move(filters);
  options.default_path = std::move(default_name);
  // The options and settle are copied into the posted task; only the first chosen URI is used.
  bool posted = post_main([options, settle] {
    show_file_chooser(options, [settle](std::vector<std::string> uris) {
      if (uris.empty())
        settle(std::nullopt);
      else
        settle(dialog_file_from_uri(uris.front()));
    });
  });
  // When the loop is not running, the chooser is never shown and the caller gets nullopt at once.
  if (!posted) settle(std::nullopt);
  // Blocks the calling thread until the promise is settled.
  return future.get();
}

std::optional<DialogFile> GtkFileDialogs::pick_file(const OpenFileDialogOptions& options) {
  return run_on_main(false, options.title, options.filters, std::nullopt);
}

std::optional<DialogFile> GtkFileDialogs::save_file(const SaveFileDialogOptions& options) {
  return run_on_main(true, options.title, options.filters, options.default_name);
}

void GtkFileDialogs::cancel_all() {
  std::lock_guard lock(mutex_);
  // Clearing after setting means a later settle finds nothing to set.
  for (auto& p : pending_) p->set_value(std::nullopt);
  pending_.clear();
}

}  // namespace quorvane::gtk
