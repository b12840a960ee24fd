/*
 * Runs the GTK and WebKit shell. Runtime owns the web context, plug-ins, windows, event listeners
 * and resource table. Each Window pairs a toplevel with a WebKitWebView whose script messages
 * reach Runtime::handle_request, and every reply returns to the page on the main thread through
 * PendingReply. Other threads reach the loop through post_main, which accepts tasks only while
 * run() has the loop marked running. ShellBuilder::run records the main thread, initialises GTK
 * and runs the Runtime; finish_process then exits, or re-executes the program and passes its child
 * pids on to reap_previous_helpers.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include <libsoup/soup.h>

#include "shell/app_data_dir.hpp"
#include "shell/gtk/bridge_script.hpp"
#include "shell/gtk/gtk_runtime.hpp"
#include "shell/permissions.hpp"

namespace quorvane::gtk {

namespace {

// Set by ShellBuilder::run before GTK starts; on_main_thread compares the current thread against
// it.
std::thread::id g_main_thread_id;
// Guards g_loop_running so post_main cannot queue a task after run() has marked the loop stopped.
std::mutex g_loop_mutex;
bool g_loop_running = false;

// Must match the signal detail "::quorvane" connected in Window's constructor.
constexpr std::string_view kMessageHandlerName = "quorvane";

// json_text must already be JSON text: envelope_ok("42") gives {"ok":true,"value":42}.
std::string envelope_ok(std::string_view json_text) {
  return "{\"ok\":true,\"value\":" + std::string(json_text) + "}";
}
std::string envelope_error(std::string_view json_text) {
  return "{\"ok\":false,\"error\":" + std::string(json_text) + "}";
}

// Answers one page request on the main thread, whatever thread produced the answer.
class PendingReply {
 public:
  // Takes its own references on the reply and the context and drops them in the destructor, so
  // both live as long as any copy of the shared_ptr.
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* ctx)
      : reply_(webkit_script_message_reply_ref(reply)), ctx_(JSC_CONTEXT(g_object_ref(ctx))) {}
  ~PendingReply() {
    webkit_script_message_reply_unref(reply_);
    g_object_unref(ctx_);
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  // The envelope reaches the page as a JS string. A task posted from a worker thread captures
  // self, which keeps both references until delivery.
  static void answer(std::shared_ptr<PendingReply> self, std::string envelope) {
    auto deliver = [self, envelope = std::move(envelope)] {
      GObjectPtr<JSCValue> value(jsc_value_new_string(self->ctx_, envelope.c_str()));
      webkit_script_message_reply_return_value(self->reply_, value.get());
    };
    if (on_main_thread())
      deliver();
    else
      post_main(deliver);  // when the loop has ended, the page is gone too: nothing to answer
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* ctx_;
};

// A posted task runs once: G_SOURCE_REMOVE removes the idle source, and free_posted, its destroy
// notify, deletes the heap std::function.
gboolean run_posted(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}
void free_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

std::string origin_of(std::string_view uri) {
  GUri* parsed = g_uri_parse(std::string(uri).c_str(), G_URI_FLAGS_NONE, nullptr);
  if (parsed == nullptr) return {};
  std::string origin = std::string(g_uri_get_scheme(parsed)) + "://";
  if (const char* host = g_uri_get_host(parsed)) origin += host;
  if (int port = g_uri_get_port(parsed); port > 0) origin += ":" + std::to_string(port);
  g_uri_unref(parsed);
  return origin;
}

}  // namespace

bool on_main_thread() { return std::this_thread::get_id() == g_main_thread_id; }

// The lock keeps the running check and g_idle_add_full together. A false result means the task was
// dropped, not queued.
bool post_main(std::function<void()> task) {
  std::lock_guard lock(g_loop_mutex);
  if (!g_loop_running) return false;
  g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new std::function<void()>(std::move(task)), free_posted);
  return true;
}

// ---- application handle -------------------------------------------------------------------------

ShellShared::ShellShared(std::string id)
    : identifier(std::move(id)), stores([this] { return resolve_user_app_data_dir(identifier); }) {}

std::expected<std::filesystem::path, std::string> GtkAppHandle::resolve_app_data_dir() const {
  return resolve_user_app_data_dir(shared_->identifier);
}

std::shared_ptr<WebWindow> GtkAppHandle::get_window(std::string_view label) {
  // Gives null off the main thread, since windows_ is only used there.
  if (!on_main_thread() || shared_->runtime == nullptr) return nullptr;
  return shared_->runtime->find_window(label);
}

std::expected<void, std::string> GtkAppHandle::post_to_main_thread(std::function<void()> task) {
  if (!post_main(std::move(task))) return std::unexpected(std::string("the event loop is not running"));
  return {};
}

// ---- window -------------------------------------------------------------------------------------

Window::Window(Runtime& runtime, const WindowConfig& config) : runtime_(runtime), label_(config.label) {
  ucm_.reset(webkit_user_content_manager_new());
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm_.get(), kMessageHandlerName.data(),
                                                                          nullptr);
  // The handler reaches this Window through the raw this pointer, which the destructor
  // disconnects.
  g_signal_connect(ucm_.get(), "script-message-with-reply-received::quorvane", G_CALLBACK(on_message), this);
  // Each script is injected into the top frame only, before the page's own scripts run.
  for (const auto& source : runtime.injected_scripts()) {
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm_.get(), script);
    webkit_user_script_unref(script);
  }

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", runtime.web_context(),
                                       "user-content-manager", ucm_.get(), nullptr));
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* win = GTK_WINDOW(window_);
  gtk_window_set_title(win, config.title.c_str());
  gtk_window_set_default_size(win, config.width, config.height);
  if (config.min_width || config.min_height || config.max_width || config.max_height) {
    GdkGeometry hints{};
    int mask = 0;
    // A missing side of a pair falls back to 0 for minimums and G_MAXINT16 for maximums, so giving
    // only max_width 800 caps the window at 800 by 32767.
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
  const auto& icon = runtime.config().default_window_icon;
  // The icon is set only when the buffer holds at least width × height × 4 RGBA bytes, for example
  // 1024 bytes for a 16 by 16 icon.
  if (!icon.rgba.empty() && icon.rgba.size() >= static_cast<size_t>(icon.width) * icon.height * 4) {
    GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                          icon.width, icon.height, icon.width * 4, nullptr,
                                                          nullptr));
    gtk_window_set_icon(win, pixbuf.get());
  }
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);

  std::string start = config.url;
  // A URL without "://" is a page path: "/index.html" and "///index.html" both become
  // kPageStartUrl followed by "index.html".
  if (start.find("://") == std::string::npos) {
    while (!start.empty() && start.front() == '/') start.erase(0, 1);
    start = std::string(kPageStartUrl) + start;
  }
  webkit_web_view_load_uri(view_, start.c_str());
  if (config.maximized) gtk_window_maximize(win);
  if (config.fullscreen) gtk_window_fullscreen(win);
  if (config.visible) gtk_widget_show_all(window_);
}

Window::~Window() {
  // Disconnecting first keeps the destroy below from running on_destroy, and through it the
  // runtime, for a Window that is being destroyed.
  if (ucm_) g_signal_handlers_disconnect_by_data(ucm_.get(), this);
  if (window_ != nullptr) {
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(window_);
  }
}

// Clears the widget pointers so later calls treat the window as closed, then lets the runtime drop
// its listeners and quit if no window is left open.
void Window::on_destroy(GtkWidget*, gpointer self) {
  auto* w = static_cast<Window*>(self);
  w->window_ = nullptr;
  w->view_ = nullptr;
  w->runtime_.window_destroyed(*w);
}

gboolean Window::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                            gpointer self) {
  auto* w = static_cast<Window*>(self);
  // Returning FALSE leaves the reply to WebKit. TRUE says this handler answers it, either now or
  // later through handle_request.
  if (w->closed()) return FALSE;
  if (!jsc_value_is_string(value)) {
    GObjectPtr<JSCValue> v(jsc_value_new_string(w->runtime_.reply_context(),
                                                envelope_error("\"malformed request\"").c_str()));
    webkit_script_message_reply_return_value(reply, v.get());
    return TRUE;
  }
  GCharPtr text(jsc_value_to_string(value));
  w->runtime_.handle_request(*w, text.get(), reply);
  return TRUE;
}

std::expected<void, std::string> Window::navigate(const std::string& url) {
  if (closed()) return std::unexpected(std::string("window ") + label_ + " is closed");
  GUri* parsed = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
  // Only the syntax is checked; the parsed URI is discarded.
  if (parsed == nullptr) return std::unexpected("invalid URL: " + url);
  g_uri_unref(parsed);
  // Until the load of url commits and finishes, evaluate_script queues scripts instead of running
  // them in the page being replaced.
  navigation_pending_ = true;
  navigation_committed_ = false;
  navigation_target_ = url;
  webkit_web_view_load_uri(view_, url.c_str());
  return {};
}

void Window::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* w = static_cast<Window*>(self);
  if (!w->navigation_pending_) return;
  // Only the commit of our own navigation counts: an earlier load may still report its end.
  if (event == WEBKIT_LOAD_COMMITTED) {
    const char* uri = webkit_web_view_get_uri(w->view_);
    // The commit counts only when the view's URI equals the requested string exactly.
    if (uri != nullptr && std::string_view(uri) == w->navigation_target_) w->navigation_committed_ = true;
    return;
  }
  if (event != WEBKIT_LOAD_FINISHED || !w->navigation_committed_) return;
  w->navigation_pending_ = false;
  // Pending is cleared first, so these scripts run now instead of being queued again. Moving and
  // then clearing leaves deferred_scripts_ empty for the next navigation.
  auto scripts = std::move(w->deferred_scripts_);
  w->deferred_scripts_.clear();
  for (const auto& script : scripts) w->run_script_now(script);
}

void Window::run_script_now(const std::string& script) {
  if (closed()) return;
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

std::expected<void, std::string> Window::evaluate_script(const std::string& script) {
  if (closed()) return std::unexpected(std::string("window ") + label_ + " is closed");
  if (navigation_pending_)
    deferred_scripts_.push_back(script);
  else
    run_script_now(script);
  return {};
}

std::string Window::title() const {
  if (closed()) return {};
  const char* t = gtk_window_get_title(GTK_WINDOW(window_));
  return t ? t : "";
}

std::string Window::url() const {
  if (closed()) return {};
  const char* u = webkit_web_view_get_uri(view_);
  return u ? u : "";
}

std::string Window::current_origin() const { return origin_of(url()); }

ShellWindow::Rect Window::inner_rect() const {
  Rect r;
  if (closed()) return r;
  gtk_window_get_size(GTK_WINDOW(window_), &r.width, &r.height);
  if (GdkWindow* gdk = gtk_widget_get_window(window_)) gdk_window_get_origin(gdk, &r.x, &r.y);
  return r;
}

ShellWindow::Rect Window::outer_rect() const {
  Rect r = inner_rect();
  if (closed()) return r;
  // With a realized GdkWindow, the frame extents, which include decorations, replace the inner
  // size and origin; otherwise the inner rectangle is returned.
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

bool Window::window_state(GdkWindowState flag) const {
  if (closed()) return false;
  GdkWindow* gdk = gtk_widget_get_window(window_);
  return gdk != nullptr && (gdk_window_get_state(gdk) & flag) != 0;
}

bool Window::is_maximized() const { return !closed() && gtk_window_is_maximized(GTK_WINDOW(window_)); }
bool Window::is_minimized() const { return window_state(GDK_WINDOW_STATE_ICONIFIED); }
bool Window::is_fullscreen() const { return window_state(GDK_WINDOW_STATE_FULLSCREEN); }

void Window::toggle_maximize() {
  if (closed()) return;
  if (is_maximized())
    gtk_window_unmaximize(GTK_WINDOW(window_));
  else
    gtk_window_maximize(GTK_WINDOW(window_));
}

void Window::toggle_devtools() {
  if (closed()) return;
  // Developer extras are switched on before the inspector is used. The inspector closes when it is
  // attached or already has its own view, and opens otherwise.
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_developer_extras(settings, TRUE);
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(view_);
  if (webkit_web_inspector_is_attached(inspector) || webkit_web_inspector_get_web_view(inspector) != nullptr)
    webkit_web_inspector_close(inspector);
  else
    webkit_web_inspector_show(inspector);
}

namespace {
using EvalDone = std::move_only_function<void(std::expected<nlohmann::json, std::string>)>;

void on_eval_finished(GObject* source, GAsyncResult* result, gpointer data) {
  // Takes back the callback boxed in evaluate_with_result, so it is freed after its single call.
  std::unique_ptr<EvalDone> done(static_cast<EvalDone*>(data));
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (value == nullptr) {
    std::string message = error ? error->message : "script failed";
    if (error) g_error_free(error);
    (*done)(std::unexpected(std::move(message)));
    return;
  }
  GObjectPtr<JSCValue> owned(value);
  // An undefined result, and a value with no JSON form, resolve to null. Text that fails to parse
  // gives nlohmann's discarded value, not an error.
  if (jsc_value_is_undefined(value)) {
    (*done)(nlohmann::json(nullptr));
    return;
  }
  GCharPtr json(jsc_value_to_json(value, 0));
  if (!json) {
    (*done)(nlohmann::json(nullptr));
    return;
  }
  (*done)(nlohmann::json::parse(json.get(), nullptr, false));
}

using SnapshotDone = std::move_only_function<void(std::expected<std::string, std::string>)>;

// cairo calls this for each chunk of PNG output, and the chunk is appended to the string behind
// closure.
cairo_status_t append_png(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

void on_snapshot(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<SnapshotDone> done(static_cast<SnapshotDone*>(data));
  GError* error = nullptr;
  cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (surface == nullptr) {
    std::string message = error ? error->message : "snapshot failed";
    if (error) g_error_free(error);
    (*done)(std::unexpected(std::move(message)));
    return;
  }
  std::string png;
  cairo_surface_write_to_png_stream(surface, append_png, &png);
  cairo_surface_destroy(surface);
  (*done)(std::move(png));
}
}  // namespace

void Window::evaluate_with_result(std::string script, EvalDone done) {
  if (closed()) {
    done(std::unexpected(std::string("window ") + label_ + " is closed"));
    return;
  }
  // WebKit runs script as the body of an async function, so the page's value comes from its return
  // statement. on_eval_finished frees the boxed callback.
  webkit_web_view_call_async_javascript_function(view_, script.c_str(), static_cast<gssize>(script.size()),
                                                 nullptr, nullptr, nullptr, nullptr, on_eval_finished,
                                                 new EvalDone(std::move(done)));
}

void Window::snapshot_png(SnapshotDone done) {
  if (closed()) {
    done(std::unexpected(std::string("window ") + label_ + " is closed"));
    return;
  }
  // Captures only the visible region; on_snapshot encodes it as PNG bytes in a std::string.
  webkit_web_view_get_snapshot(view_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
                               on_snapshot, new SnapshotDone(std::move(done)));
}

void Window::close() {
  if (!closed()) gtk_widget_destroy(window_);
}

// ---- runtime ------------------------------------------------------------------------------------

Runtime::Runtime(std::shared_ptr<ShellShared> shared, AppConfig config, PluginList plugins, CommandHandler handler)
    : shared_(std::move(shared)),
      handle_(std::make_shared<GtkAppHandle>(shared_)),
      config_(std::move(config)),
      plugins_(std::move(plugins)),
      handler_(std::move(handler)) {
  // Publishes this runtime to handles and posted tasks, which test the pointer before use. Core
  // plug-ins are appended after the caller's plug-ins.
  shared_->runtime = this;
  for (auto& p : core_plugins()) plugins_.push_back(std::move(p));
}

Runtime::~Runtime() {
  // Windows go first, while runtime is still set; clearing the pointer afterwards makes tasks
  // still queued for this runtime do nothing.
  windows_.clear();
  shared_->runtime = nullptr;
}

std::shared_ptr<Window> Runtime::find_window(std::string_view label) {
  // Closed windows stay in windows_, but only open ones are returned.
  for (auto& w : windows_)
    if (w->label() == label && !w->closed()) return w;
  return nullptr;
}

std::vector<std::shared_ptr<ShellWindow>> Runtime::windows() {
  std::vector<std::shared_ptr<ShellWindow>> out;
  for (auto& w : windows_)
    if (!w->closed()) out.push_back(w);
  return out;
}

std::shared_ptr<ShellWindow> Runtime::window(std::string_view label) { return find_window(label); }

void Runtime::on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
  static_cast<Runtime*>(self)->serve_page(request);
}

void Runtime::serve_page(WebKitURISchemeRequest* request) {
  std::string body;
  std::string content_type = "text/plain";
  int status = 404;
  GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_NONE, nullptr);
  if (uri != nullptr) {
    const char* host = g_uri_get_host(uri);
    // Only the host "localhost" is served, and only when assets are configured; any other request
    // gets a 404 with the body "not found".
    if (host != nullptr && std::string_view(host) == "localhost" && config_.assets) {
      std::string path = asset_path_for_request(g_uri_get_path(uri));
      if (auto bytes = config_.assets->get(path)) {
        body = std::move(*bytes);
        content_type = std::string(content_type_for_path(path));
        status = 200;
      }
    }
    g_uri_unref(uri);
  }
  if (status != 200) body = "not found";
  gsize size = body.size();
  // g_bytes_new copies body, so the string can go at the end of this function. The stream keeps
  // its own reference, which lets this one be dropped.
  GBytes* bytes = g_bytes_new(body.data(), size);
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status),
                                        status == 200 ? "OK" : "Not Found");
  webkit_uri_scheme_response_set_content_type(response.get(), content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", content_type.c_str());
  if (config_.security.content_security_policy) {
    std::string policy = *config_.security.content_security_policy;
    soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void Runtime::handle_request(Window& window, std::string_view message_text, WebKitScriptMessageReply* raw_reply) {
  // One PendingReply is shared by both answer lambdas and, through them, by the plug-in or command
  // reply.
  auto pending = std::make_shared<PendingReply>(raw_reply, jsc_);
  auto answer_ok = [pending](std::string json_text) { PendingReply::answer(pending, envelope_ok(json_text)); };
  auto answer_err = [pending](std::string json_text) {
    PendingReply::answer(pending, envelope_error(json_text));
  };

  // Parsed without exceptions, so malformed JSON becomes a discarded value and fails the object
  // check below.
  nlohmann::json message = nlohmann::json::parse(message_text, nullptr, false);
  if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string()) {
    answer_err(nlohmann::json("malformed request").dump());
    return;
  }
  std::string command = message["cmd"].get<std::string>();
  // local is true when the window's current page comes from the app's own origin.
  const bool local = window.current_origin() == kPageOrigin;

  if (is_plugin_command(command)) {
    if (!config_.permissions.allows(command, window.label(), local)) {
      answer_err(nlohmann::json(acl_refusal_text(command)).dump());
      return;
    }
    // "plugin:dialog|open" gives the plug-in "dialog" and the sub-command "open"; with no "|" the
    // sub-command is empty.
    std::string_view rest = std::string_view(command).substr(std::string_view("plugin:").size());
    size_t bar = rest.find('|');
    std::string plugin_name(rest.substr(0, bar));
    std::string sub = bar == std::string_view::npos ? std::string() : std::string(rest.substr(bar + 1));
    Plugin* target = nullptr;
    // The loop does not break, so when two plug-ins share a name the last one in plugins_ wins,
    // which makes a core plug-in take precedence over a caller's.
    for (auto& p : plugins_)
      if (p->name() == plugin_name) target = p.get();
    if (target == nullptr) {
      answer_err(nlohmann::json("plugin " + plugin_name + " not found").dump());
      return;
    }
    nlohmann::json args = message.contains("args") ? message["args"] : nlohmann::json::object();
    // A request carrying "bytes" reaches the plug-in with empty arguments.
    if (message.contains("bytes")) args = nlohmann::json::object();
    PluginCall call{sub, std::move(args), window.label(),
                    PluginReply([answer_ok, answer_err](std::expected<nlohmann::json, nlohmann::json> r) {
                      // The replace error handler turns invalid UTF-8 in strings into replacement
                      // characters instead of throwing.
                      if (r)
                        answer_ok(r->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
                      else
                        answer_err(r.error().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
                    })};
    if (!target->invoke(call)) call.reply.reject_text("Command " + command + " not found");
    return;
  }

  // Non-plug-in commands are accepted only from the app's own origin; plug-in commands rely on the
  // permission check above instead.
  if (!local) {
    answer_err(nlohmann::json("Command " + command + " not allowed from origin " + window.current_origin()).dump());
    return;
  }
  CommandRequest request;
  request.command = command;
  if (message.contains("bytes") && message["bytes"].is_array()) {
    RawBytes raw;
    // Each value is cast to uint8_t, so 256 becomes 0.
    for (const auto& b : message["bytes"]) raw.bytes.push_back(static_cast<std::uint8_t>(b.get<int>()));
    request.payload = std::move(raw);
  } else {
    request.payload = message.contains("args") ? message["args"] : nlohmann::json::object();
  }
  request.window_label = window.label();
  request.app = handle_;
  request.reply = ReplyChannel([answer_ok, answer_err](ReplyOutcome outcome) {
    if (outcome.resolved)
      answer_ok(outcome.json);
    else
      answer_err(outcome.json);
  });
  // With no handler, or one that returns false, the page gets a not-found refusal.
  if (!handler_ || !handler_(request)) request.reply.refuse(command_not_found_text(command));
}

void Runtime::window_destroyed(Window& window) {
  // The destroyed window already counts as closed, so the check below only finds other windows.
  std::erase_if(listeners_, [&](const Listener& l) { return l.window_label == window.label(); });
  bool any_open = false;
  for (auto& w : windows_)
    if (!w->closed()) any_open = true;
  if (!any_open) quit(exit_status_);
}

void Runtime::quit(int status) {
  exit_status_ = status;
  // quitting_ also stops run() from starting the loop when quit comes during setup or the started
  // hook.
  quitting_ = true;
  if (loop_ != nullptr && g_main_loop_is_running(loop_)) g_main_loop_quit(loop_);
}

void Runtime::request_exit(int code) {
  exit_status_ = code;
  quitting_ = true;
  // Closing works on a copy. Each close can reach window_destroyed and quit, and the final quit
  // covers the case where no window was open.
  auto open = windows_;
  for (auto& w : open) w->close();
  quit(code);
}

void Runtime::request_restart() {
  // run() copies restart_ into the ShellExit, and finish_process acts on it.
  restart_ = true;
  request_exit(0);
}

std::uint32_t Runtime::add_listener(std::string window_label, std::string event, std::uint32_t handler) {
  // Each listener gets the next id; removing it needs both the event name and this id.
  std::uint32_t id = next_listener_++;
  listeners_.push_back(Listener{std::move(window_label), std::move(event), id, handler});
  return id;
}

void Runtime::remove_listener(std::string_view event, std::uint32_t event_id) {
  std::erase_if(listeners_, [&](const Listener& l) { return l.event == event && l.id == event_id; });
}

void Runtime::emit_event(std::string_view event, const nlohmann::json& payload,
                         std::optional<std::string> target_window) {
  // From another thread the event and payload are copied and re-emitted on the main thread through
  // shared_, so a runtime that is gone by then gets nothing.
  if (!on_main_thread()) {
    std::string e(event);
    nlohmann::json p = payload;
    std::shared_ptr<ShellShared> shared = shared_;
    post_main([shared, e, p, target_window] {
      if (shared->runtime) shared->runtime->emit_event(e, p, target_window);
    });
    return;
  }
  for (const auto& l : listeners_) {
    if (l.event != event) continue;
    if (target_window && l.window_label != *target_window) continue;
    if (auto w = find_window(l.window_label)) {
      // The page callback receives {event, id, payload}; the __QUORVANE_IPC__ guard skips pages
      // without the bridge script.
      nlohmann::json arg = {{"event", l.event}, {"id", l.id}, {"payload", payload}};
      (void)w->evaluate_script("window.__QUORVANE_IPC__ && window.__QUORVANE_IPC__.runCallback(" +
                               std::to_string(l.handler) + ", " +
                               arg.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ");");
    }
  }
}

bool Runtime::send_to_channel(std::string_view window_label, const nlohmann::json& channel,
                              const nlohmann::json& message) {
  constexpr std::string_view prefix = "__CHANNEL__:";
  // Channel "__CHANNEL__:17" targets callback 17. At most nine digits are accepted, so the id
  // stays below one billion. A true result means the script was run or queued, not that the window
  // exists.
  if (!channel.is_string()) return false;
  const std::string& text = channel.get_ref<const std::string&>();
  if (!text.starts_with(prefix)) return false;
  std::string digits = text.substr(prefix.size());
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9)
    return false;
  std::string script = "window.__QUORVANE_IPC__ && window.__QUORVANE_IPC__.runCallback(" + digits + ", " +
                       message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ");";
  std::string label(window_label);
  std::shared_ptr<ShellShared> shared = shared_;
  auto deliver = [shared, label, script] {
    if (shared->runtime == nullptr) return;
    if (auto w = shared->runtime->find_window(label)) (void)w->evaluate_script(script);
  };
  if (on_main_thread())
    deliver();
  else
    post_main(deliver);
  return true;
}

std::uint32_t Runtime::add_resource(std::shared_ptr<void> value, std::type_index type) {
  // Resources may be added, read and closed from any thread, so every access holds
  // resources_mutex_.
  std::lock_guard lock(resources_mutex_);
  std::uint32_t rid = next_rid_++;
  resources_.emplace(rid, Resource{std::move(value), type});
  return rid;
}

std::shared_ptr<void> Runtime::resource(std::uint32_t rid, std::type_index type) {
  std::lock_guard lock(resources_mutex_);
  auto it = resources_.find(rid);
  // A rid registered with a different type gives null, the same as an unknown rid.
  if (it == resources_.end() || it->second.type != type) return nullptr;
  return it->second.value;
}

bool Runtime::close_resource(std::uint32_t rid) {
  std::lock_guard lock(resources_mutex_);
  return resources_.erase(rid) > 0;
}

ShellExit Runtime::run(const SetupStep& setup, const StartedHook& started) {
  ShellExit result;
  // The web context and its page scheme.
  context_.reset(webkit_web_context_new());
  // Page-scheme requests are served by serve_page, and the scheme is marked secure and
  // CORS-enabled.
  webkit_web_context_register_uri_scheme(context_.get(), kPageScheme.data(), on_scheme_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, kPageScheme.data());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kPageScheme.data());
  // One context for building reply values, kept for the life of the process: creating one per
  // reply is slow, and the engine's teardown of it at exit gains nothing.
  static JSCContext* reply_context = jsc_context_new();
  jsc_ = reply_context;

  // Scripts are injected in this order: the bridge, then the page API scripts when global_page_api
  // is set, then each plug-in's scripts in plug-in order.
  injected_.emplace_back(kBridgeScript);
  if (config_.global_page_api)
    for (auto script : config_.page_api_scripts) injected_.emplace_back(script);

  for (auto& p : plugins_) {
    // A failing init returns status 101 before the loop exists; later plug-ins are not initialised
    // and on_exit is not called.
    if (auto r = p->init(*this); !r) {
      result.status = 101;
      result.fatal_message = "error while running the application: plug-in " + p->name() + " failed to start: " + r.error();
      return result;
    }
    for (auto& s : p->page_scripts()) injected_.push_back(std::move(s));
  }

  // The loop is marked running before windows and the setup hook exist, so tasks they post are
  // queued.
  loop_ = g_main_loop_new(nullptr, FALSE);
  {
    std::lock_guard lock(g_loop_mutex);
    g_loop_running = true;
  }

  for (const auto& wc : config_.windows)
    if (wc.create_at_startup) windows_.push_back(std::make_shared<Window>(*this, wc));

  bool failed = false;
  if (setup) {
    if (auto r = setup(handle_); !r) {
      result.status = 101;
      result.fatal_message = "Failed to setup app: error encountered during setup hook: " + r.error();
      failed = true;
    }
  }
  if (!failed) {
    if (started) started(*this);
    // The loop only runs when nothing has asked to quit and at least one window is open; otherwise
    // the current exit status is returned at once.
    if (!quitting_ && !windows().empty()) g_main_loop_run(loop_);
    result.status = exit_status_;
    result.restart = restart_;
  }

  {
    // After this, post_main refuses new tasks, and cancel_all releases worker threads still
    // waiting on file dialogs.
    std::lock_guard lock(g_loop_mutex);
    g_loop_running = false;
  }
  shared_->dialogs.cancel_all();
  // on_exit runs only when setup succeeded.
  if (!failed)
    for (auto& p : plugins_) p->on_exit(*this);
  shared_->stores.save_all();
  // Windows still open are closed through a copy, then the window list and listeners are dropped.
  auto open = windows_;
  for (auto& w : open) w->close();
  windows_.clear();
  listeners_.clear();
  // Let the destroyed views finish their teardown.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  g_main_loop_unref(loop_);
  loop_ = nullptr;
  return result;
}

}  // namespace quorvane::gtk

namespace quorvane {

ShellBuilder::ShellBuilder() = default;

ShellBuilder& ShellBuilder::plugin(std::unique_ptr<Plugin> plugin) {
  plugins_.push_back(std::move(plugin));
  return *this;
}
ShellBuilder& ShellBuilder::setup(SetupStep step) {
  setup_ = std::move(step);
  return *this;
}
ShellBuilder& ShellBuilder::invoke_handler(CommandHandler handler) {
  handler_ = std::move(handler);
  return *this;
}
ShellBuilder& ShellBuilder::on_started(StartedHook hook) {
  started_ = std::move(hook);
  return *this;
}

ShellExit ShellBuilder::run(AppConfig config) {
  // The main thread id must be recorded before anything calls on_main_thread.
  gtk::g_main_thread_id = std::this_thread::get_id();
  if (!gtk_init_check(nullptr, nullptr)) {
    // Without a display the status is 101 and no runtime is made.
    return ShellExit{101, "error while running the application: cannot open the display", false};
  }
  auto shared = std::make_shared<gtk::ShellShared>(config.identity.identifier);
  auto runtime = std::make_unique<gtk::Runtime>(shared, std::move(config), std::move(plugins_), std::move(handler_));
  ShellExit exit = runtime->run(setup_, started_);
  runtime.reset();
  return exit;
}

namespace {

// /proc/self/cmdline is NUL-separated: "app\0--x\0" gives {"app", "--x"}, and empty arguments in
// the middle are kept.
std::vector<std::string> own_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::string current;
  for (char c : all) {
    if (c == '\0') {
      args.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) args.push_back(current);
  return args;
}

// Each thread's children file lists its child pids separated by spaces; if /proc/self/task cannot
// be read, the list is empty.
std::vector<pid_t> own_children() {
  std::vector<pid_t> pids;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::ifstream in(task.path() / "children");
    pid_t pid = 0;
    while (in >> pid) pids.push_back(pid);
  }
  return pids;
}

constexpr const char* kReapVariable = "QUORVANE_REAP_PIDS";

}  // namespace

void finish_process(const ShellExit& exit) {
  if (!exit.fatal_message.empty()) std::cerr << exit.fatal_message << std::endl;
  // Child pids are joined with commas, as in "12,34".
  if (exit.restart) {
    std::string pids;
    for (pid_t pid : own_children()) {
      if (!pids.empty()) pids += ',';
      pids += std::to_string(pid);
    }
    // execv keeps the process id, so these helpers remain children of the new image, which reaps
    // them in reap_previous_helpers.
    setenv(kReapVariable, pids.c_str(), 1);
    std::vector<std::string> args = own_arguments();
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::cout.flush();
    // After an update has renamed a new file over the program, /proc/self/exe still names the old,
    // unlinked file (" (deleted)"); exec the path so the replacement starts.
    std::string exe = "/proc/self/exe";
    std::error_code link_error;
    std::string resolved = std::filesystem::read_symlink("/proc/self/exe", link_error).string();
    constexpr std::string_view deleted_suffix = " (deleted)";
    if (!link_error && resolved.ends_with(deleted_suffix)) exe = resolved.substr(0, resolved.size() - deleted_suffix.size());
    execv(exe.c_str(), argv.data());
    // execv only returns on failure.
    std::cerr << "restart failed: " << std::strerror(errno) << std::endl;
    std::_Exit(101);
  }
  std::cout.flush();
  std::exit(exit.status);
}

namespace {
// GLib's child watch reaps the process itself, so nothing more is needed when it exits.
void on_helper_exited(GPid, gint, gpointer) {}
}  // namespace

void reap_previous_helpers() {
  const char* value = std::getenv(kReapVariable);
  if (value == nullptr) return;
  std::string list = value;
  // Removing the variable keeps child processes started later from inheriting the list.
  unsetenv(kReapVariable);
  std::stringstream ss(list);
  std::string item;
  // waitpid with WNOHANG returns 0 for a child that is still running, reaps one that has already
  // exited, and returns -1 for a pid that is not a child, which is then ignored.
  while (std::getline(ss, item, ',')) {
    char* end = nullptr;
    long pid = std::strtol(item.c_str(), &end, 10);
    // Entries such as "12x", "" or "0" are skipped.
    if (end == item.c_str() || *end != '\0' || pid <= 0) continue;
    // Only our own children can be waited for; anything else is ignored.
    if (waitpid(static_cast<pid_t>(pid), nullptr, WNOHANG) == 0)
      g_child_watch_add(static_cast<GPid>(pid), on_helper_exited, nullptr);  // still exiting: reap when it does
  }
}

}  // namespace quorvane
