#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "shell/app_config.hpp"
#include "shell/app_handle.hpp"
#include "shell/command_request.hpp"
#include "shell/plugin.hpp"
#include "shell/router.hpp"

namespace quorvane {

// The scheme and host under which the embedded page is served; its origin is the only one whose
// requests reach commands.
inline constexpr std::string_view kPageScheme = "quorvane";
inline constexpr std::string_view kPageOrigin = "quorvane://localhost";
inline constexpr std::string_view kPageStartUrl = "quorvane://localhost/";

using SetupStep = std::function<std::expected<void, std::string>(const std::shared_ptr<AppHandle>&)>;
// Called once after set-up, on the main thread, with the running host (tests drive the shell
// through it).
using StartedHook = std::function<void(PluginHost&)>;

// How the event loop ended.
struct ShellExit {
  int status = 0;
  std::string fatal_message;  // set for status 101: what goes to standard error
  bool restart = false;       // the page asked for a restart
};

// Collects plug-ins, the setup step and the command handler, then builds the application from a
// configuration and runs the GTK event loop on the calling (main) thread.
class ShellBuilder {
 public:
  ShellBuilder();
  ShellBuilder& plugin(std::unique_ptr<Plugin> plugin);
  ShellBuilder& setup(SetupStep step);
  ShellBuilder& invoke_handler(CommandHandler handler);
  ShellBuilder& on_started(StartedHook hook);
  const PluginList& plugins() const { return plugins_; }

  // Builds the application (initialises every plug-in, creates the windows), runs the setup step,
  // then the event loop until the last window closes or an exit is requested. The settings stores
  // are saved before it returns. Never call twice in one process.
  ShellExit run(AppConfig config);

 private:
  PluginList plugins_;
  SetupStep setup_;
  CommandHandler handler_;
  StartedHook started_;
};

}  // namespace quorvane
