#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/reply.hpp"

namespace quorvane {

class AppHandle;
struct AppConfig;

// A window as plug-ins see it: queries and script evaluation with a result. All members are called
// on the main thread (post there with `AppHandle::post_to_main_thread`).
class ShellWindow {
 public:
  virtual ~ShellWindow() = default;
  virtual std::string label() const = 0;
  virtual std::string title() const = 0;
  virtual std::string url() const = 0;
  struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
  };
  virtual Rect inner_rect() const = 0;  // client area: position on screen, logical size
  virtual Rect outer_rect() const = 0;  // with the frame
  virtual double scale_factor() const = 0;
  virtual bool is_visible() const = 0;
  virtual bool is_focused() const = 0;
  virtual bool is_maximized() const = 0;
  virtual bool is_minimized() const = 0;
  virtual bool is_fullscreen() const = 0;
  // Evaluates `script` as the body of an async function in the page's main world; `done` gets the
  // JSON of the returned (awaited) value, or the error text of what it threw. `done` runs on the
  // main thread.
  virtual void evaluate_with_result(
      std::string script, std::move_only_function<void(std::expected<nlohmann::json, std::string>)> done) = 0;
  // Starts navigation; an error text when the address is refused.
  virtual std::expected<void, std::string> navigate_to(const std::string& url) = 0;
  // A PNG snapshot of the visible page.
  virtual void snapshot_png(std::move_only_function<void(std::expected<std::string, std::string>)> done) = 0;
  virtual void close() = 0;

  virtual bool is_decorated() const = 0;
  virtual bool is_resizable() const = 0;
  virtual bool is_closable() const = 0;
  virtual bool is_enabled() const = 0;
  virtual bool is_always_on_top() const = 0;
  // The web view's size inside the window, logical pixels.
  virtual Rect view_rect() const = 0;
  virtual void toggle_maximize() = 0;
  virtual void toggle_devtools() = 0;

  // The toolkit's own objects, for plug-ins written for the same backend (GTK: the GtkWindow and
  // its WebKitWebView); null once the window is closed.
  struct NativeHandles {
    void* window = nullptr;
    void* view = nullptr;
  };
  virtual NativeHandles native_handles() const = 0;
};

// What a plug-in may use of the running shell, beside the application handle.
class PluginHost {
 public:
  virtual ~PluginHost() = default;
  virtual std::shared_ptr<AppHandle> app() = 0;
  virtual const AppConfig& config() const = 0;
  // Every open window, in creation order (main thread only).
  virtual std::vector<std::shared_ptr<ShellWindow>> windows() = 0;
  virtual std::shared_ptr<ShellWindow> window(std::string_view label) = 0;
  // Emits an event to the page's listeners ("plugin:event|listen"); nullopt target = every window.
  // Any thread.
  virtual void emit_event(std::string_view event, const nlohmann::json& payload,
                          std::optional<std::string> target_window = std::nullopt) = 0;
  // Sends one message to a channel the page passed as a command argument (a page-side
  // `new __QUORVANE_IPC__.Channel()` arrives as the JSON string "__CHANNEL__:<id>"); false when the
  // value is not a channel. Any thread.
  virtual bool send_to_channel(std::string_view window_label, const nlohmann::json& channel,
                               const nlohmann::json& message) = 0;
  // The resource table shared by all plug-ins: a value gets a numeric id ("rid") the page passes
  // back in later commands; "plugin:resources|close" drops it. Any thread.
  virtual std::uint32_t add_resource(std::shared_ptr<void> value, std::type_index type) = 0;
  virtual std::shared_ptr<void> resource(std::uint32_t rid, std::type_index type) = 0;
  virtual bool close_resource(std::uint32_t rid) = 0;
  template <class T>
  std::uint32_t add_resource(std::shared_ptr<T> value) {
    return add_resource(std::static_pointer_cast<void>(std::move(value)), std::type_index(typeid(T)));
  }
  // Nothing when the id is unknown or names a value of another type.
  template <class T>
  std::shared_ptr<T> resource(std::uint32_t rid) {
    return std::static_pointer_cast<T>(resource(rid, std::type_index(typeid(T))));
  }
  // Listeners of the page ("plugin:event|listen"): `handler` is the page's callback id, run in
  // window `window_label` for each matching event. A window's listeners end when its page is
  // replaced. Main thread.
  virtual std::uint32_t add_listener(std::string window_label, std::string event, std::uint32_t handler) = 0;
  virtual void remove_listener(std::string_view event, std::uint32_t listener_id) = 0;
  // Ends the event loop: exit hooks run, stores are saved, then the process exits with `code`.
  virtual void request_exit(int code) = 0;
  // Like request_exit, but the program is started again with the same arguments afterwards.
  virtual void request_restart() = 0;
};

// One command call of a plug-in: "plugin:<name>|<command>".
struct PluginCall {
  std::string command;       // the part after "|"
  nlohmann::json args;       // the argument object ({} when the page sends none)
  std::string window_label;  // the calling window
  Reply reply;               // answer exactly once, from any thread
};

// A window-shell plug-in. The shell calls, in this order: `init` once while the application is
// built (main thread, before any window exists; an error fails start-up), `page_scripts` for the
// scripts it injects at document start into every page, `invoke` for each granted command
// "plugin:<name>|…" (main thread; answer now or later), `on_exit` once when the event loop ends,
// before the settings stores are saved.
class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string name() const = 0;
  virtual std::expected<void, std::string> init(PluginHost& host) {
    (void)host;
    return {};
  }
  // The scripts to run at document start in every page (after the shell's own bridge).
  virtual std::vector<std::string> page_scripts() const { return {}; }
  // False when the plug-in has no such command; the shell then refuses the call
  // ("plugin:<name>|<command> not found") and the reply is still unanswered.
  virtual bool invoke(PluginCall& call) = 0;
  virtual void on_exit(PluginHost& host) { (void)host; }
};

using PluginList = std::vector<std::unique_ptr<Plugin>>;

}  // namespace quorvane
