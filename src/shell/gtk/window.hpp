#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/app_config.hpp"
#include "shell/app_handle.hpp"
#include "shell/gtk/glib_ptr.hpp"
#include "shell/plugin.hpp"

namespace quorvane::gtk {

class PageBridge;

// What a window needs of the runtime that owns it.
struct WindowServices {
  WebKitWebContext* context = nullptr;
  const std::vector<std::string>* page_scripts = nullptr;  // injected at document start, in order
  const WindowIcon* icon = nullptr;
  PageBridge* bridge = nullptr;
  std::function<void(class Window&)> destroyed;
  // A new document replaced the page (a navigation committed, or its process ended): what the old
  // page registered is gone.
  std::function<void(class Window&)> page_replaced;
};

// One top-level window with its web view. It shows the embedded page only (see
// navigation_policy.hpp), offers only editing in its context menu (context_menu_filter.hpp), and
// brings its page back when the page's process ends. Main thread only.
class Window final : public WebWindow, public ShellWindow {
 public:
  Window(WindowServices services, const WindowConfig& config);
  ~Window() override;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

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
  bool is_decorated() const override;
  bool is_resizable() const override;
  bool is_closable() const override;
  bool is_enabled() const override;
  bool is_always_on_top() const override;
  Rect view_rect() const override;
  void toggle_maximize() override;
  void toggle_devtools() override;
  NativeHandles native_handles() const override;

  bool closed() const { return window_ == nullptr; }
  // The page's origin as the web view currently shows it ("quorvane://localhost").
  std::string current_origin() const;

 private:
  void connect_signals(bool take_drops);
  void run_script_now(const std::string& script);
  void page_process_ended(WebKitWebProcessTerminationReason reason);
  void load_start_page();
  void start_navigation(const std::string& url);
  void navigation_ended(std::uint64_t navigation, bool arrived);
  bool window_state(GdkWindowState flag) const;

  static void on_destroy(GtkWidget* widget, gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static gboolean on_message(WebKitUserContentManager* ucm, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer self);
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static gboolean on_context_menu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent* event,
                                  WebKitHitTestResult* hit, gpointer self);
  static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                        gpointer self);
  static gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                               gpointer self);

  WindowServices services_;
  std::string label_;
  std::string start_url_;
  GtkWidget* window_ = nullptr;  // owned by GTK's toplevel list until destroyed
  WebKitWebView* view_ = nullptr;
  GObjectPtr<WebKitUserContentManager> ucm_;
  // Scripts asked for while a navigation we started is under way: they belong to the new page,
  // and run once that navigation is over (navigation_wait.hpp tells its end from the signals of
  // other loads). Only the latest navigation counts; one the page process's end cut short is
  // started again when the page comes back, its scripts still waiting.
  bool navigation_pending_ = false;
  std::uint64_t navigations_started_ = 0;
  std::string navigation_target_;
  std::vector<std::string> deferred_scripts_;
  // Navigation waits outlive the window; they hold this weakly and stay quiet once it is gone.
  std::shared_ptr<Window*> alive_ = std::make_shared<Window*>(this);
  // Page processes that ended one after another get their page back more slowly each time.
  std::chrono::steady_clock::time_point last_restore_{};
  int quick_restores_ = 0;
  guint restore_source_ = 0;
};

}  // namespace quorvane::gtk
