/*
 * Wraps one GTK toplevel that holds a WebKit web view, built from a WindowConfig and the shared
 * WindowServices. The constructor wires a user content manager with a reply-capable message
 * handler and injected page scripts, applies geometry and icon, connects signals, then loads the
 * start page. Page messages go to the services' bridge, policy callbacks refuse downloads and any
 * navigation refuse_navigation rejects, and an ended web process fails open requests and reloads
 * with a growing delay. navigate() tracks its own navigation through navigate_and_wait, and
 * evaluate_script holds scripts until that navigation arrives. After the "destroy" signal the
 * widget pointers are cleared and each accessor first checks closed().
 */
#include "shell/gtk/window.hpp"

#include <algorithm>
#include <utility>

#include "shell/shell_builder.hpp"
#include "shell/gtk/context_menu_filter.hpp"
#include "shell/gtk/navigation_wait.hpp"
#include "shell/gtk/page_bridge.hpp"
#include "shell/gtk/view_calls.hpp"
#include "base/log_facade.hpp"
#include "shell/navigation_policy.hpp"

namespace quorvane::gtk {

namespace {

// Must match the "::quorvane" detail in the signal name connected in the constructor; page code
// posts to the handler by this name.
constexpr std::string_view kMessageHandlerName = "quorvane";
constexpr std::string_view kLogTarget = "quorvane::shell";

// An address with a scheme is used as given; otherwise its leading slashes are dropped and the
// rest is appended to kPageStartUrl, so "//app/index.html" becomes kPageStartUrl followed by
// "app/index.html".
std::string start_address(const std::string& configured) {
  if (configured.find("://") != std::string::npos) return configured;
  std::string path = configured;
  path.erase(0, path.find_first_not_of('/'));
  return std::string(kPageStartUrl) + path;
}

void apply_geometry(GtkWindow* win, const WindowConfig& config) {
  gtk_window_set_title(win, config.title.c_str());
  gtk_window_set_default_size(win, config.width, config.height);
  // Hints are set only when some bound is configured; a missing minimum becomes 0 and a missing
  // maximum G_MAXINT16, so max_width 800 alone gives a maximum of 800 by 32767.
  if (config.min_width || config.min_height || config.max_width || config.max_height) {
    GdkGeometry hints{};
    int mask = 0;
    if (config.min_width || config.min_height) {
      hints.min_width = config.min_width.value_or(0);
      hints.min_height = config.min_height.value_or(0);
      mask |= GDK_HINT_MIN_SIZE;
    }
    if (config.max_width || config.max_height) {
      hints.max_width = config.max_width.value_or(G_MAXINT16);
      hints.max_height = config.max_height.value_or(G_MAXINT16);
      mask |= GDK_HINT_MAX_SIZE;
    }
    gtk_window_set_geometry_hints(win, nullptr, &hints, static_cast<GdkWindowHints>(mask));
  }
  gtk_window_set_resizable(win, config.resizable);
  gtk_window_set_decorated(win, config.decorations);
  gtk_window_set_deletable(win, config.closable);
  gtk_window_set_keep_above(win, config.always_on_top);
  gtk_window_set_accept_focus(win, config.focus);
  if (config.center) gtk_window_set_position(win, GTK_WIN_POS_CENTER);
}

void apply_icon(GtkWindow* win, const WindowIcon* icon) {
  // Rows are read as width*4 bytes of 8-bit RGBA, so a 16x16 icon needs at least 1024 bytes; an
  // empty or shorter buffer leaves the default icon.
  if (icon == nullptr || icon->rgba.empty() ||
      icon->rgba.size() < static_cast<size_t>(icon->width) * static_cast<size_t>(icon->height) * 4)
    return;
  // gdk_pixbuf_new_from_data reads the icon's bytes in place rather than copying them.
  GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_data(icon->rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon->width,
                                                        icon->height, icon->width * 4, nullptr, nullptr));
  gtk_window_set_icon(win, pixbuf.get());
}

}  // namespace

Window::Window(WindowServices services, const WindowConfig& config)
    : services_(std::move(services)), label_(config.label), start_url_(start_address(config.url)) {
  // The content manager is made first because the view takes it at construction, and registering
  // with reply lets on_message answer through a WebKitScriptMessageReply.
  ucm_.reset(webkit_user_content_manager_new());
  g_signal_connect(ucm_.get(), "script-message-with-reply-received::quorvane", G_CALLBACK(on_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm_.get(), kMessageHandlerName.data(),
                                                                          nullptr);
  // Each script is injected into the top frame only, at document start, so it runs before the
  // page's own scripts on every top-level load.
  if (services_.page_scripts != nullptr) {
    for (const auto& source : *services_.page_scripts) {
      UserScriptPtr script(webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
      webkit_user_content_manager_add_script(ucm_.get(), script.get());
    }
  }

  // Both widgets start with a floating reference: the view's is taken by the window it is added
  // to, the window's by GTK's list of toplevels until it is destroyed.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", services_.context, "user-content-manager",
                                       ucm_.get(), nullptr));
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* win = GTK_WINDOW(window_);
  apply_geometry(win, config);
  apply_icon(win, services_.icon);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  // Signals are connected before the first load so its load-changed events and policy decisions
  // reach this window.
  connect_signals(config.drag_drop);

  load_start_page();
  if (config.maximized) gtk_window_maximize(win);
  if (config.fullscreen) gtk_window_fullscreen(win);
  if (config.visible) gtk_widget_show_all(window_);
}

// Without take_drops no drag-drop handler is connected and drops are left to the engine.
void Window::connect_signals(bool take_drops) {
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "context-menu", G_CALLBACK(on_context_menu), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  if (take_drops) g_signal_connect(view_, "drag-drop", G_CALLBACK(on_drag_drop), this);
}

// alive_ is reset first so a navigation callback still pending finds its weak pointer expired, and
// the restore timer is removed because it holds this pointer. Handlers are disconnected before the
// widget is destroyed so on_destroy does not report a Window that is already going away.
Window::~Window() {
  alive_.reset();
  if (restore_source_ != 0) g_source_remove(restore_source_);
  if (ucm_) g_signal_handlers_disconnect_by_data(ucm_.get(), this);
  if (window_ != nullptr) {
    g_signal_handlers_disconnect_by_data(view_, this);
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(window_);
  }
}

// A plain load of the start page ends any navigation of ours, so a later process restore does not
// resume it.
void Window::load_start_page() {
  navigation_pending_ = false;
  webkit_web_view_load_uri(view_, start_url_.c_str());
}

// Runs when the toplevel is destroyed, by close() or otherwise; services are told only after both
// pointers are cleared.
void Window::on_destroy(GtkWidget*, gpointer self) {
  auto* w = static_cast<Window*>(self);
  g_signal_handlers_disconnect_by_data(w->view_, w);
  w->window_ = nullptr;
  w->view_ = nullptr;
  if (w->services_.destroyed) w->services_.destroyed(*w);
}

// FALSE leaves the message unanswered by this window; TRUE means the bridge takes the reply. The
// request names the window's label and the origin of its current address.
gboolean Window::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                            gpointer self) {
  auto* w = static_cast<Window*>(self);
  if (w->closed() || w->services_.bridge == nullptr) return FALSE;
  w->services_.bridge->receive(RequestSource{w->label_, w->current_origin()}, value, reply);
  return TRUE;
}

// Response decisions let through MIME types the engine can display and ignore the rest, which
// would be downloads. Navigation and new-window decisions go through refuse_navigation against the
// page origin, and FALSE lets WebKit's default go ahead.
gboolean Window::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    // Nothing is ever saved to disk from the page.
    if (webkit_response_policy_decision_is_mime_type_supported(WEBKIT_RESPONSE_POLICY_DECISION(decision)))
      return FALSE;
    report_warning(kLogTarget, "refused a download");
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const auto kind =
      type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ? NavigationKind::NewWindow : NavigationKind::Load;
  auto refusal = refuse_navigation(uri != nullptr ? uri : "", kind, kPageOrigin);
  if (!refusal) return FALSE;
  report_warning(kLogTarget, *refusal);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

gboolean Window::on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
  // The engine's menu offers Back, Reload and Open Link beside Cut and Paste: only editing stays,
  // and a menu left empty is not shown.
  return keep_allowed_context_menu_items(menu) ? FALSE : TRUE;
}

gboolean Window::on_drag_drop(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer) {
  // The shell takes every drop so the engine never opens a dropped file in place of the page; the
  // application has no use for dropped files.
  gtk_drag_finish(context, FALSE, FALSE, time);
  report_warning(kLogTarget, "refused a drop on the window");
  return TRUE;
}

void Window::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
  static_cast<Window*>(self)->page_process_ended(reason);
}

// Open bridge requests for this window fail and services learn the page is replaced before the
// restore is scheduled.
void Window::page_process_ended(WebKitWebProcessTerminationReason reason) {
  const char* how = reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "crashed"
                    : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "ran out of memory"
                                                                         : "was ended";
  report_warning(kLogTarget, "the page process of window " + label_ + " " + how + "; loading the page again");
  if (services_.bridge != nullptr) services_.bridge->fail_open_requests(label_, "the page process ended");
  if (services_.page_replaced) services_.page_replaced(*this);

  // A page that keeps ending its process (at load, say) must not spin: after the first quick
  // return, each next one waits twice as long, up to half a minute.
  const auto now = std::chrono::steady_clock::now();
  // Backoff example: a first end, or one 30 s or more after the last, gives count 0 and no delay;
  // ends in quick succession give 1→250 ms, 2→500 ms, up to 7→16 s, and 8 or more hit the shift
  // cap of 7, giving 32 s clamped to 30 s.
  quick_restores_ = now - last_restore_ < std::chrono::seconds(30) ? quick_restores_ + 1 : 0;
  last_restore_ = now;
  const guint delay_ms = quick_restores_ == 0 ? 0 : std::min(250u << std::min(quick_restores_ - 1, 7), 30'000u);
  // Only one restore is pending at a time; a newer end replaces the earlier timer.
  if (restore_source_ != 0) g_source_remove(restore_source_);
  restore_source_ = g_timeout_add(
      delay_ms,
      [](gpointer self) -> gboolean {
        auto* w = static_cast<Window*>(self);
        w->restore_source_ = 0;
        // The window may have been closed by the destroy signal while the timer waited.
        if (w->closed()) return G_SOURCE_REMOVE;
        // A navigation of ours that the end cut short goes on where it was going.
        if (w->navigation_pending_)
          w->start_navigation(w->navigation_target_);
        else
          w->load_start_page();
        return G_SOURCE_REMOVE;
      },
      this);
}

// A refused address comes back as the refusal text and nothing loads; an accepted one starts a
// navigation with no time limit.
std::expected<void, std::string> Window::navigate(const std::string& url) {
  if (closed()) return std::unexpected("window " + label_ + " is closed");
  if (auto refusal = refuse_navigation(url, NavigationKind::Load, kPageOrigin)) return std::unexpected(*refusal);
  start_navigation(url);
  return {};
}

void Window::start_navigation(const std::string& url) {
  navigation_pending_ = true;
  navigation_target_ = url;
  // Each start gets a new number, so navigation_ended ignores the outcome of any navigation a
  // later one replaced.
  const auto navigation = ++navigations_started_;
  // The view's load signals cannot tell this navigation's commit from that of the page before:
  // while our request is pending the view gives its address as the one asked for, so a commit of
  // the outgoing page just after the request looked like ours, and the scripts ran in the page
  // that was about to go. The wait marks the outgoing document first and tells by the mark.
  // It has no time limit of its own: the scripts wait for their page as long as it takes.
  constexpr std::chrono::milliseconds kNoLimit{G_MAXUINT};
  navigate_and_wait(
      view_, [url](WebKitWebView* view) { webkit_web_view_load_uri(view, url.c_str()); }, url, kNoLimit,
      [alive = std::weak_ptr<Window*>(alive_), navigation](webdriver::WdResult<void> outcome) {
        if (auto window = alive.lock()) (*window)->navigation_ended(navigation, outcome.has_value());
      });
}

// `arrived`: the navigation is over, loaded or failed; otherwise its page process ended (which
// page_process_ended takes up) or the view went away.
void Window::navigation_ended(std::uint64_t navigation, bool arrived) {
  // Ignored: an ended process, which page_process_ended resumes; a closed window; a superseded
  // navigation; or one load_start_page already cleared.
  if (!arrived || closed() || navigation != navigations_started_ || !navigation_pending_) return;
  navigation_pending_ = false;
  // Held scripts run in the order evaluate_script received them, and the list is emptied before
  // they run.
  auto scripts = std::exchange(deferred_scripts_, {});
  for (const auto& script : scripts) run_script_now(script);
}

void Window::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* w = static_cast<Window*>(self);
  // Each committed document counts as a replaced page, as an ended web process does.
  if (event == WEBKIT_LOAD_COMMITTED && w->services_.page_replaced) w->services_.page_replaced(*w);
}

void Window::run_script_now(const std::string& script) {
  if (closed()) return;
  // Runs in the page's own world with no source address and no callback, so the result and any
  // error are discarded.
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

std::expected<void, std::string> Window::evaluate_script(const std::string& script) {
  if (closed()) return std::unexpected("window " + label_ + " is closed");
  // While a navigation of ours is pending the script waits for the page it leads to; success means
  // only that the script was accepted.
  if (navigation_pending_)
    deferred_scripts_.push_back(script);
  else
    run_script_now(script);
  return {};
}

std::string Window::title() const {
  if (closed()) return {};
  // This is the GTK window's title, set from config.title at construction, not the document's.
  const char* t = gtk_window_get_title(GTK_WINDOW(window_));
  return t ? t : "";
}

std::string Window::url() const {
  if (closed()) return {};
  const char* u = webkit_web_view_get_uri(view_);
  return u ? u : "";
}

// Empty when closed or when origin_of finds no origin in the address.
std::string Window::current_origin() const { return origin_of(url()).value_or(""); }

ShellWindow::Rect Window::inner_rect() const {
  Rect r;
  if (closed()) return r;
  gtk_window_get_size(GTK_WINDOW(window_), &r.width, &r.height);
  // The position comes from the GdkWindow, which exists only once the widget is realised; before
  // that x and y stay at their defaults.
  if (GdkWindow* gdk = gtk_widget_get_window(window_)) gdk_window_get_origin(gdk, &r.x, &r.y);
  return r;
}

ShellWindow::Rect Window::outer_rect() const {
  Rect r = inner_rect();
  if (closed()) return r;
  // Once realised, the frame extents, decorations included, replace the inner rectangle entirely.
  if (GdkWindow* gdk = gtk_widget_get_window(window_)) {
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gdk, &frame);
    r = Rect{frame.x, frame.y, frame.width, frame.height};
  }
  return r;
}

double Window::scale_factor() const { return closed() ? 1.0 : gtk_widget_get_scale_factor(window_); }

bool Window::is_visible() const { return !closed() && gtk_widget_get_visible(window_); }

bool Window::is_focused() const { return !closed() && gtk_window_is_active(GTK_WINDOW(window_)); }

// False when closed or not yet realised, since the flags come from the GdkWindow's state.
bool Window::window_state(GdkWindowState flag) const {
  if (closed()) return false;
  GdkWindow* gdk = gtk_widget_get_window(window_);
  return gdk != nullptr && (gdk_window_get_state(gdk) & flag) != 0;
}

bool Window::is_maximized() const { return !closed() && gtk_window_is_maximized(GTK_WINDOW(window_)); }
bool Window::is_minimized() const { return window_state(GDK_WINDOW_STATE_ICONIFIED); }
bool Window::is_fullscreen() const { return window_state(GDK_WINDOW_STATE_FULLSCREEN); }

bool Window::is_decorated() const { return !closed() && gtk_window_get_decorated(GTK_WINDOW(window_)); }
bool Window::is_resizable() const { return !closed() && gtk_window_get_resizable(GTK_WINDOW(window_)); }
bool Window::is_closable() const { return !closed() && gtk_window_get_deletable(GTK_WINDOW(window_)); }
bool Window::is_enabled() const { return !closed() && gtk_widget_get_sensitive(window_); }
bool Window::is_always_on_top() const { return window_state(GDK_WINDOW_STATE_ABOVE); }

ShellWindow::Rect Window::view_rect() const {
  if (closed()) return {};
  GtkAllocation a{};
  gtk_widget_get_allocation(GTK_WIDGET(view_), &a);
  return Rect{0, 0, a.width, a.height};  // the view fills its window
}

ShellWindow::NativeHandles Window::native_handles() const {
  if (closed()) return {};
  // make_main_view_host casts the view handle back to WebKitWebView*.
  return NativeHandles{window_, view_};
}

void Window::toggle_maximize() {
  if (closed()) return;
  if (is_maximized())
    gtk_window_unmaximize(GTK_WINDOW(window_));
  else
    gtk_window_maximize(GTK_WINDOW(window_));
}

void Window::toggle_devtools() {
  if (closed()) return;
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  // The inspector needs developer extras, which stay enabled after the first toggle. The inspector
  // is closed when attached or shown in its own window, and opened otherwise.
  webkit_settings_set_enable_developer_extras(settings, TRUE);
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(view_);
  if (webkit_web_inspector_is_attached(inspector) || webkit_web_inspector_get_web_view(inspector) != nullptr)
    webkit_web_inspector_close(inspector);
  else
    webkit_web_inspector_show(inspector);
}

void Window::evaluate_with_result(std::string script,
                                  std::move_only_function<void(std::expected<nlohmann::json, std::string>)> done) {
  if (closed()) return done(std::unexpected("window " + label_ + " is closed"));
  // Runs at once in the page's own world, even while a navigation of ours is pending, unlike
  // evaluate_script.
  run_page_script(view_, PageScript{.body = std::move(script)},
                  [done = std::move(done)](std::expected<ScriptValue, ScriptFailure> outcome) mutable {
                    if (!outcome) return done(std::unexpected(std::move(outcome.error().message)));
                    // A string result becomes a JSON string directly. Other text is parsed with
                    // exceptions off, so text that does not parse yields nlohmann's discarded
                    // value rather than throwing.
                    if (outcome->is_string) return done(nlohmann::json(std::move(outcome->text)));
                    done(nlohmann::json::parse(outcome->text, nullptr, false));
                  });
}

void Window::snapshot_png(std::move_only_function<void(std::expected<std::string, std::string>)> done) {
  if (closed()) return done(std::unexpected("window " + label_ + " is closed"));
  // No clip: the whole visible part of the page.
  gtk::snapshot_png(view_, std::nullopt, std::move(done));
}

void Window::close() {
  // Teardown continues in on_destroy, which clears the pointers and notifies services.
  if (!closed()) gtk_widget_destroy(window_);
}

}  // namespace quorvane::gtk
