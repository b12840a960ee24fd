/*
 * Declares the GTK shell's runtime, which is also the PluginHost given to each plug-in's init; its
 * private members hold what run() creates and then tears down in turn.
 */
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

#include <webkit2/webkit2.h>

#include "shell/gtk/app_handle.hpp"
#include "shell/gtk/glib_ptr.hpp"
#include "shell/shell_builder.hpp"
#include "shell/gtk/page_bridge.hpp"
#include "shell/gtk/page_scheme.hpp"
#include "shell/gtk/plugins/plugins.hpp"
#include "shell/gtk/window.hpp"
#include "shell/router.hpp"

namespace quorvane::gtk {

// The running shell: the web context and its page scheme, the windows, the plug-ins with the
// events and resources they share, and the event loop. Main thread, except where noted.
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

  std::uint32_t add_listener(std::string window_label, std::string event, std::uint32_t handler) override;
  void remove_listener(std::string_view event, std::uint32_t listener_id) override;

  // Unlike window(), this returns the concrete Window; both pass over closed windows.
  std::shared_ptr<Window> find_window(std::string_view label);
  PageBridge& bridge() { return bridge_; }

 private:
  WindowServices window_services();
  void window_destroyed(Window& window);
  void quit(int status);

  std::shared_ptr<ShellShared> shared_;
  std::shared_ptr<GtkAppHandle> handle_;
  AppConfig config_;
  PluginList plugins_;
  // Declared after config_ and plugins_ and before bridge_, since the constructor builds each of
  // these from the members above it.
  RequestRouter router_;
  PageBridge bridge_;
  PageScheme scheme_;
  GObjectPtr<WebKitWebContext> context_;
  // The page scripts collected in run(); each window gets a pointer to them through
  // window_services.
  std::vector<std::string> injected_;
  // Keeps closed windows until run() ends; lookups filter on closed().
  std::vector<std::shared_ptr<Window>> windows_;
  GMainLoopPtr loop_;
  int exit_status_ = 0;
  bool restart_ = false;
  // Set by quit or an exit request; if set before the loop starts, run() skips the loop.
  bool quitting_ = false;

  // A page callback registered for an event: handler is the page's callback id given to
  // runCallback, and id is the runtime's own listener number.
  struct Listener {
    std::string window_label;
    std::string event;
    std::uint32_t id;
    std::uint32_t handler;
  };
  std::vector<Listener> listeners_;
  std::uint32_t next_listener_ = 1;

  // Locked by add_resource, resource and close_resource, and guards only resources_ and next_rid_.
  std::mutex resources_mutex_;
  struct Resource {
    std::shared_ptr<void> value;
    std::type_index type;
  };
  std::map<std::uint32_t, Resource> resources_;
  std::uint32_t next_rid_ = 1;
};

}  // namespace quorvane::gtk
