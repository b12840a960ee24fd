#pragma once

// Internals of the GTK backend shared by its source files.

#include <atomic>
#include <future>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <typeindex>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/app_handle.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "shell/managed_state.hpp"
#include "shell/settings_store.hpp"
#include "shell/worker_pool.hpp"

namespace quorvane::gtk {

struct GObjectUnref {
  void operator()(gpointer p) const {
    if (p != nullptr) g_object_unref(p);
  }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GFreeDeleter {
  void operator()(gpointer p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;

class Runtime;

bool on_main_thread();

// Runs `task` once on the main thread; false when the event loop no longer runs.
bool post_main(std::function<void()> task);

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

// One file chooser on the main thread; `done` gets the chosen paths (empty when dismissed).
struct ChooserOptions {
  bool save = false;
  bool multiple = false;
  bool directory = false;
  std::string title;
  std::vector<FileFilter> filters;
  std::optional<std::string> default_path;
  GtkWindow* parent = nullptr;
};
void show_file_chooser(const ChooserOptions& options, std::function<void(std::vector<std::string> uris)> done);

// The state behind the application handle: lives as long as any handle (detached threads may keep
// one after the loop has ended).
struct ShellShared {
  explicit ShellShared(std::string identifier);
  std::string identifier;
  SettingsStoreRegistry stores;
  ManagedState managed;
  GtkFileDialogs dialogs;
  WorkerPool pool{4};
  Runtime* runtime = nullptr;  // main thread only; null once the loop has ended
};

class GtkAppHandle final : public AppHandle {
 public:
  explicit GtkAppHandle(std::shared_ptr<ShellShared> shared) : shared_(std::move(shared)) {}
  std::expected<std::filesystem::path, std::string> resolve_app_data_dir() const override;
  SettingsStoreRegistry& settings_stores() override { return shared_->stores; }
  FileDialogs& dialogs() override { return shared_->dialogs; }
  std::shared_ptr<WebWindow> get_window(std::string_view label) override;
  std::expected<void, std::string> post_to_main_thread(std::function<void()> task) override;
  ManagedState& managed_state() override { return shared_->managed; }
  WorkerPool& async_runtime() override { return shared_->pool; }
  std::string start_url() const override { return std::string(kPageStartUrl); }

 private:
  std::shared_ptr<ShellShared> shared_;
};

class Window final : public WebWindow, public ShellWindow {
 public:
  Window(Runtime& runtime, const WindowConfig& config);
  ~Window() override;

  std::string label() const override { return label_; }
  std::expected<void, std::string> navigate(const std::string& url) override;
  std::expected<void, std::string> evaluate_script(const std::string& script) override;

  std::string title() const override;
  std::string url() const override;
  Rect inner_rect() const override;
  Rect outer_rect() const override;
  double scale_factor() const override;
  bool is_visible() const override;
  bool is_focused() const override;
  bool is_maximized() const override;
  bool is_minimized() const override;
  bool is_fullscreen() const override;
  void evaluate_with_result(
      std::string script, std::move_only_function<void(std::expected<nlohmann::json, std::string>)> done) override;
  std::expected<void, std::string> navigate_to(const std::string& url) override { return navigate(url); }
  void snapshot_png(std::move_only_function<void(std::expected<std::string, std::string>)> done) override;
  void close() override;

  GtkWindow* gtk_window() const { return GTK_WINDOW(window_); }
  WebKitWebView* web_view() const { return view_; }
  bool closed() const { return window_ == nullptr; }
  // The page's origin as the web view currently shows it ("quorvane://localhost").
  std::string current_origin() const;
  bool window_state(GdkWindowState flag) const;
  void toggle_maximize();
  void toggle_devtools();

 private:
  static void on_destroy(GtkWidget* widget, gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  void run_script_now(const std::string& script);
  static gboolean on_message(WebKitUserContentManager* ucm, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer self);

  Runtime& runtime_;
  std::string label_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GObjectPtr<WebKitUserContentManager> ucm_;
  // Scripts asked for while a navigation we started is under way: they belong to the new page.
  bool navigation_pending_ = false;
  bool navigation_committed_ = false;
  std::string navigation_target_;
  std::vector<std::string> deferred_scripts_;
};

class Runtime final : public PluginHost {
 public:
  Runtime(std::shared_ptr<ShellShared> shared, AppConfig config, PluginList plugins, CommandHandler handler);
  ~Runtime() override;

  ShellExit run(const SetupStep& setup, const StartedHook& started);

  // PluginHost
  std::shared_ptr<AppHandle> app() override { return handle_; }
  const AppConfig& config() const override { return config_; }
  std::vector<std::shared_ptr<ShellWindow>> windows() override;
  std::shared_ptr<ShellWindow> window(std::string_view label) override;
  void emit_event(std::string_view event, const nlohmann::json& payload,
                  std::optional<std::string> target_window) override;
  bool send_to_channel(std::string_view window_label, const nlohmann::json& channel,
                       const nlohmann::json& message) override;
  std::uint32_t add_resource(std::shared_ptr<void> value, std::type_index type) override;
  std::shared_ptr<void> resource(std::uint32_t rid, std::type_index type) override;
  bool close_resource(std::uint32_t rid) override;
  void request_exit(int code) override;
  void request_restart() override;

  std::shared_ptr<Window> find_window(std::string_view label);
  const std::vector<std::shared_ptr<Window>>& all_windows() const { return windows_; }
  WebKitWebContext* web_context() const { return context_.get(); }
  JSCContext* reply_context() const { return jsc_; }
  const std::vector<std::string>& injected_scripts() const { return injected_; }

  // A page request arrived from `window` (main thread).
  void handle_request(Window& window, std::string_view message_text, WebKitScriptMessageReply* reply);
  void window_destroyed(Window& window);

  // Event listeners registered by the page ("plugin:event|listen").
  std::uint32_t add_listener(std::string window_label, std::string event, std::uint32_t handler);
  void remove_listener(std::string_view event, std::uint32_t event_id);

 private:
  void serve_page(WebKitURISchemeRequest* request);
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
  void quit(int status);

  std::shared_ptr<ShellShared> shared_;
  std::shared_ptr<GtkAppHandle> handle_;
  AppConfig config_;
  PluginList plugins_;
  CommandHandler handler_;
  GObjectPtr<WebKitWebContext> context_;
  JSCContext* jsc_ = nullptr;
  std::vector<std::string> injected_;
  std::vector<std::shared_ptr<Window>> windows_;
  GMainLoop* loop_ = nullptr;
  int exit_status_ = 0;
  bool restart_ = false;
  bool quitting_ = false;

  struct Listener {
    std::string window_label;
    std::string event;
    std::uint32_t id;
    std::uint32_t handler;
  };
  std::vector<Listener> listeners_;
  std::uint32_t next_listener_ = 1;

  std::mutex resources_mutex_;
  struct Resource {
    std::shared_ptr<void> value;
    std::type_index type;
  };
  std::map<std::uint32_t, Resource> resources_;
  std::uint32_t next_rid_ = 1;
};

// The shell's own plug-ins: the core groups (app, event, path, window, webview, and the groups with
// no meaning here: image, menu, tray, resources).
PluginList core_plugins();

// The JSON error value for a plug-in command that cannot work on this platform.
nlohmann::json unsupported_command(std::string_view plugin, std::string_view command);

}  // namespace quorvane::gtk
