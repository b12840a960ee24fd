#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorvane {

class SettingsStoreRegistry;
class ManagedState;
class WorkerPool;

// One filter of a native file dialog: a display name and extensions written without a dot.
struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

struct OpenFileDialogOptions {
  std::string title;
  std::vector<FileFilter> filters;
};

struct SaveFileDialogOptions {
  std::string title;
  std::vector<FileFilter> filters;
  std::optional<std::string> default_name;
};

// A URL as a dialog gave it (for example "file:///home/me/a%20b.xlsx").
struct FileUrl {
  std::string text;
  bool operator==(const FileUrl&) const = default;
};

// The file a dialog answered: a plain path or a URL.
using DialogFile = std::variant<std::filesystem::path, FileUrl>;

// Native file dialogs. What the window shell must provide:
// - both calls block the CALLING thread until the user closes the dialog, and answer the chosen
//   file, or nothing when the dialog was dismissed;
// - they are called from a worker thread of the asynchronous run time, never from the main thread;
//   the implementation marshals the dialog onto the main thread and must not block it while the
//   dialog is open (other commands keep being delivered);
// - no starting folder and no owner window are set unless the options say so.
class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  virtual std::optional<DialogFile> pick_file(const OpenFileDialogOptions& options) = 0;
  virtual std::optional<DialogFile> save_file(const SaveFileDialogOptions& options) = 0;
};

// A window of the shell, reached by its label. What the window shell must provide:
// - navigate and evaluate_script are called on the main thread only; they start the action and
//   return without waiting for it to complete;
// - a refusal is answered with the shell's own error text.
class WebWindow {
 public:
  virtual ~WebWindow() = default;
  virtual std::string label() const = 0;
  virtual std::expected<void, std::string> navigate(const std::string& url) = 0;
  virtual std::expected<void, std::string> evaluate_script(const std::string& script) = 0;
};

// The application handle every command body and the setup step use. The window shell implements
// it once per process and shares it (std::shared_ptr) with every request and every thread; all
// members are safe to call from any thread unless noted. What the window shell must provide:
// - resolve_app_data_dir: the per-user data directory of the application identifier; the default
//   is `resolve_user_app_data_dir(kAppIdentifier)` (app_data_dir.hpp); on failure the resolver's
//   own reason text (the callers add "app data dir: ");
// - settings_stores: the one registry of settings stores of the process, shared with the page's
//   "plugin:store|…" commands; the shell calls `save_all()` on it when the event loop ends;
// - dialogs: the native file dialogs (see FileDialogs);
// - get_window: the window with that label ("main"), or nullptr; called on the main thread;
// - post_to_main_thread: queue a closure to run once on the main thread (GTK: g_idle_add) and
//   return at once; an error when the event loop no longer runs;
// - managed_state: the type-keyed store of managed values (the setup step registers the archive
//   state there before any command is delivered);
// - async_runtime: the worker pool that runs the asynchronous commands, owned by the shell and
//   destroyed only after the event loop has ended; a dialog still open then must be answered
//   (dismissed) so its task can end, since the pool's destructor waits for running tasks;
// - start_url: the address at which the shell serves the embedded page's root document.
class AppHandle {
 public:
  virtual ~AppHandle() = default;

  virtual std::expected<std::filesystem::path, std::string> resolve_app_data_dir() const = 0;
  virtual SettingsStoreRegistry& settings_stores() = 0;
  virtual FileDialogs& dialogs() = 0;
  virtual std::shared_ptr<WebWindow> get_window(std::string_view label) = 0;
  virtual std::expected<void, std::string> post_to_main_thread(std::function<void()> task) = 0;
  virtual ManagedState& managed_state() = 0;
  virtual WorkerPool& async_runtime() = 0;
  virtual std::string start_url() const = 0;
};

inline constexpr std::string_view kAppIdentifier = "com.quorvane.desktop";
inline constexpr std::string_view kMainWindowLabel = "main";

}  // namespace quorvane
