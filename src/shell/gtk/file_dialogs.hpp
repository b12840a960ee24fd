#pragma once

#include <functional>
#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "shell/app_handle.hpp"
#include "shell/gtk/glib_ptr.hpp"

namespace quorvane::gtk {

// Native file dialogs for the command bodies (called from worker threads) and the dialog plug-in.
class GtkFileDialogs final : public FileDialogs {
 public:
  std::optional<DialogFile> pick_file(const OpenFileDialogOptions& options) override;
  std::optional<DialogFile> save_file(const SaveFileDialogOptions& options) override;
  // Releases every waiting caller with "dismissed" (the event loop has ended).
  void cancel_all();

 private:
  std::optional<DialogFile> run_on_main(bool save, std::string title, std::vector<FileFilter> filters,
                                        std::optional<std::string> default_name);
  std::mutex mutex_;
  std::list<std::shared_ptr<std::promise<std::optional<DialogFile>>>> pending_;
};

// One file chooser on the main thread; `done` gets the chosen URIs (empty when dismissed).
struct ChooserOptions {
  bool save = false;
  bool multiple = false;
  bool directory = false;
  std::string title;
  std::vector<FileFilter> filters;
  std::optional<std::string> default_path;
  GtkWindow* parent = nullptr;
};
void show_file_chooser(const ChooserOptions& options,
                       std::move_only_function<void(std::vector<std::string> uris)> done);

// A GTK file filter named after `filter`, showing the files whose names end in "." and one of its
// extensions in any letter case, so "REPORT.XLSX" passes an "xlsx" filter; the extension "*"
// shows every file. Plain glob patterns, so a file-chooser portal applies the filter too.
GObjectPtr<GtkFileFilter> make_file_filter(const FileFilter& filter);

}  // namespace quorvane::gtk
