// The updater stand-in (until its own implementation is linked in: it registers under its name and
// answers its commands with a clear error) and the two WebDriver plug-ins.
#include "app/extra_plugins.hpp"

#include <algorithm>
#include <vector>

#include "shell/gtk/webdriver_plugins.hpp"
#include "shell/permissions.hpp"

namespace quorvane {

namespace {

class StandInPlugin final : public Plugin {
 public:
  StandInPlugin(std::string name, std::vector<std::string> commands)
      : name_(std::move(name)), commands_(std::move(commands)) {}
  std::string name() const override { return name_; }
  bool invoke(PluginCall& call) override {
    if (std::find(commands_.begin(), commands_.end(), call.command) == commands_.end()) return false;
    call.reply.reject_text("plugin:" + name_ + "|" + call.command + " is not available in this build");
    return true;
  }

 private:
  std::string name_;
  std::vector<std::string> commands_;
};

}  // namespace

std::unique_ptr<Plugin> make_updater_plugin() {
  return std::make_unique<StandInPlugin>("updater",
                                         std::vector<std::string>{"check", "download", "download_and_install", "install"});
}

std::unique_ptr<Plugin> make_webdriver_plugin() { return make_webdriver_support_plugin(); }

std::unique_ptr<Plugin> make_webdriver_server_plugin(std::uint16_t port) {
  return make_webdriver_server_plugin_gtk(port);
}

}  // namespace quorvane
