/*
 * Runs the GTK shell. The constructor builds the router, bridge and page scheme from the
 * configuration and appends the core plug-ins after the application's. run() then creates the web
 * context, collects page scripts, starts the plug-ins, opens the startup windows and spins the
 * GLib loop until quit. Plug-ins reach windows, events, channels and resources through the
 * PluginHost methods, and listeners are tied to a window label and dropped when that page goes.
 * Calls made off the main thread are posted to it; only the resource table is behind a mutex.
 */
#include "shell/gtk/runtime.hpp"

#include "shell/gtk/bridge_script.hpp"
#include "shell/gtk/main_thread.hpp"

namespace quorvane::gtk {

// Members are built in their declared order, so config_ and plugins_ hold their values before
// router_ is made from them, and bridge_ is made from the finished router.
Runtime::Runtime(std::shared_ptr<ShellShared> shared, AppConfig config, PluginList plugins, CommandHandler handler)
    : shared_(std::move(shared)),
      handle_(std::make_shared<GtkAppHandle>(shared_)),
      config_(std::move(config)),
      plugins_(std::move(plugins)),
      router_(config_.permissions, plugins_, std::move(handler), handle_, std::string(kPageOrigin)),
      bridge_(router_),
      scheme_{config_.assets.get(), config_.security.content_security_policy} {
  // Posted tasks check this pointer before using the runtime; the destructor sets it back to null.
  shared_->runtime = this;
  // Core groups follow the application's plug-ins, so run() starts them after those.
  for (auto& p : core_plugins()) plugins_.push_back(std::move(p));
}

Runtime::~Runtime() {
  windows_.clear();
  shared_->runtime = nullptr;
}

// Returns the first open window with the label, so a closed window with the same label still in
// windows_ is passed over.
std::shared_ptr<Window> Runtime::find_window(std::string_view label) {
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

WindowServices Runtime::window_services() {
  WindowServices services;
  services.context = context_.get();
  services.page_scripts = &injected_;
  services.icon = &config_.default_window_icon;
  services.bridge = &bridge_;
  services.destroyed = [this](Window& window) { window_destroyed(window); };
  // What a page registered lives in that page: its callbacks are gone with it.
  services.page_replaced = [this](Window& window) {
    std::erase_if(listeners_, [&](const Listener& l) { return l.window_label == window.label(); });
  };
  return services;
}

// When no window is left open the loop ends with the current status, 0 unless an exit code was
// requested.
void Runtime::window_destroyed(Window& window) {
  std::erase_if(listeners_, [&](const Listener& l) { return l.window_label == window.label(); });
  bool any_open = false;
  for (auto& w : windows_)
    if (!w->closed()) any_open = true;
  if (!any_open) quit(exit_status_);
}

void Runtime::quit(int status) {
  exit_status_ = status;
  quitting_ = true;
  if (loop_ && g_main_loop_is_running(loop_.get())) g_main_loop_quit(loop_.get());
}

void Runtime::request_exit(int code) {
  exit_status_ = code;
  quitting_ = true;
  // The walk is over a copy of windows_, so closing a window cannot disturb the list being
  // iterated.
  auto open = windows_;
  for (auto& w : open) w->close();
  // quit stops the loop if it is running; before the loop starts, quitting_ keeps run() from
  // entering it.
  quit(code);
}

void Runtime::request_restart() {
  // A restart is an exit with status 0 whose ShellExit carries restart = true.
  restart_ = true;
  request_exit(0);
}

std::uint32_t Runtime::add_listener(std::string window_label, std::string event, std::uint32_t handler) {
  // Ids start at 1 and are shared by every window and event; remove_listener matches on both the
  // event name and the id.
  std::uint32_t id = next_listener_++;
  listeners_.push_back(Listener{std::move(window_label), std::move(event), id, handler});
  return id;
}

void Runtime::remove_listener(std::string_view event, std::uint32_t listener_id) {
  std::erase_if(listeners_, [&](const Listener& l) { return l.event == event && l.id == listener_id; });
}

void Runtime::emit_event(std::string_view event, const nlohmann::json& payload,
                         std::optional<std::string> target_window) {
  // Off the main thread the call is reposted, and the task reaches the runtime through the shared
  // state so it does nothing once the runtime is gone.
  if (!on_main_thread()) {
    std::shared_ptr<ShellShared> shared = shared_;
    post_main([shared, e = std::string(event), p = payload, target_window] {
      if (shared->runtime) shared->runtime->emit_event(e, p, target_window);
    });
    return;
  }
  for (const auto& l : listeners_) {
    if (l.event != event) continue;
    // Without a target, every window with a listener for the event receives it.
    if (target_window && l.window_label != *target_window) continue;
    if (auto w = find_window(l.window_label)) {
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
  if (!channel.is_string()) return false;
  const std::string& text = channel.get_ref<const std::string&>();
  if (!text.starts_with(prefix)) return false;
  std::string digits = text.substr(prefix.size());
  // The channel must be "__CHANNEL__:" followed by 1 to 9 digits, e.g. "__CHANNEL__:42" targets
  // callback 42; any other value returns false and nothing is sent.
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9)
    return false;
  std::string script = "window.__QUORVANE_IPC__ && window.__QUORVANE_IPC__.runCallback(" + digits + ", " +
                       message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ");";
  std::shared_ptr<ShellShared> shared = shared_;
  // The window is looked up when the task runs, so one closed in the meantime simply drops the
  // message.
  auto deliver = [shared, label = std::string(window_label), script] {
    if (shared->runtime == nullptr) return;
    if (auto w = shared->runtime->find_window(label)) (void)w->evaluate_script(script);
  };
  if (on_main_thread())
    deliver();
  else
    post_main(std::move(deliver));
  // true means the message was accepted for delivery, not that a page received it.
  return true;
}

std::uint32_t Runtime::add_resource(std::shared_ptr<void> value, std::type_index type) {
  std::lock_guard lock(resources_mutex_);
  // Ids begin at 1 and are not reused during a run, even after close_resource.
  std::uint32_t rid = next_rid_++;
  resources_.emplace(rid, Resource{std::move(value), type});
  return rid;
}

std::shared_ptr<void> Runtime::resource(std::uint32_t rid, std::type_index type) {
  std::lock_guard lock(resources_mutex_);
  auto it = resources_.find(rid);
  // A value stored under another type reads as absent, the same as an unknown id.
  if (it == resources_.end() || it->second.type != type) return nullptr;
  return it->second.value;
}

bool Runtime::close_resource(std::uint32_t rid) {
  std::lock_guard lock(resources_mutex_);
  return resources_.erase(rid) > 0;
}

ShellExit Runtime::run(const SetupStep& setup, const StartedHook& started) {
  ShellExit result;
  context_.reset(webkit_web_context_new());
  // The page scheme is registered on the new context before any window uses it.
  scheme_.register_on(context_.get());

  // The bridge script comes first, then the page API scripts when the global API is on, then each
  // plug-in's own scripts in plug-in order.
  injected_.emplace_back(kBridgeScript);
  if (config_.global_page_api)
    for (auto script : config_.page_api_scripts) injected_.emplace_back(script);

  for (auto& p : plugins_) {
    // The first plug-in that fails to start ends run() with status 101 before the loop or any
    // window exists; later plug-ins are not started and no on_exit is called.
    if (auto r = p->init(*this); !r) {
      result.status = 101;
      result.fatal_message =
          "error while running the application: plug-in " + p->name() + " failed to start: " + r.error();
      return result;
    }
    for (auto& s : p->page_scripts()) injected_.push_back(std::move(s));
  }

  loop_.reset(g_main_loop_new(nullptr, FALSE));
  set_main_loop_running(true);

  for (const auto& wc : config_.windows)
    if (wc.create_at_startup) windows_.push_back(std::make_shared<Window>(window_services(), wc));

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
    // The loop runs only if nothing asked to quit during setup or the start hook and at least one
    // window is open; otherwise the status is returned at once.
    if (!quitting_ && !windows().empty()) g_main_loop_run(loop_.get());
    result.status = exit_status_;
    result.restart = restart_;
  }

  // Teardown order: pending dialogs are cancelled, plug-ins get on_exit unless setup failed,
  // stores are saved, and only then are windows closed and listeners dropped.
  set_main_loop_running(false);
  shared_->dialogs.cancel_all();
  if (!failed)
    for (auto& p : plugins_) p->on_exit(*this);
  shared_->stores.save_all();
  auto open = windows_;
  for (auto& w : open) w->close();
  windows_.clear();
  listeners_.clear();
  // Let the destroyed views finish their teardown, and run the releases posted to this thread.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  loop_.reset();
  return result;
}

}  // namespace quorvane::gtk
