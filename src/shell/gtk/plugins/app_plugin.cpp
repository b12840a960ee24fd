/*
 * Answers the page's "app" commands from the host's configuration and from the WebKitGTK library
 * loaded at run time. Each known command resolves at once; an unknown one returns false, so the
 * caller treats it as not handled.
 */
#include <webkit2/webkit2.h>

#include "shell/app_config.hpp"
#include "shell/gtk/plugins/plugin_support.hpp"
#include "shell/gtk/plugins/plugins.hpp"

namespace quorvane::gtk {
namespace {

// The application's identity and version.
class AppPlugin final : public HostedPlugin {
 public:
  std::string name() const override { return "app"; }
  bool invoke(PluginCall& call) override {
    const AppConfig& c = host_->config();
    const std::string& cmd = call.command;
    if (cmd == "version") {
      call.reply.resolve(c.package.version.to_string());
    } else if (cmd == "name") {
      call.reply.resolve(c.package.name);
    } else if (cmd == "identifier") {
      call.reply.resolve(c.identity.identifier);
    } else if (cmd == "shell_version") {
      // The WebKit numbers are read from the library at run time and joined as major.minor.micro.
      call.reply.resolve("quorvane-shell " + c.identity.version + " (WebKitGTK " +
                         std::to_string(webkit_get_major_version()) + "." +
                         std::to_string(webkit_get_minor_version()) + "." +
                         std::to_string(webkit_get_micro_version()) + ")");
    } else if (cmd == "bundle_type") {
      call.reply.resolve(nullptr);  // not started from a package format
    } else if (cmd == "supports_multiple_windows") {
      call.reply.resolve(true);
    } else if (cmd == "register_listener" || cmd == "remove_listener") {
      call.reply.resolve(nullptr);  // the application emits no application-level events here
    } else {
      return false;
    }
    return true;
  }
};

}  // namespace

std::unique_ptr<Plugin> make_app_plugin() { return std::make_unique<AppPlugin>(); }

}  // namespace quorvane::gtk
