// Stand-ins for the updater and the two WebDriver plug-ins until their own implementations are
// linked in: each registers under its name and answers its commands with a clear error.
#include "app/extra_plugins.hpp"

#include <algorithm>
#include <vector>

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

std::unique_ptr<Plugin> make_webdriver_plugin() {
  return std::make_unique<StandInPlugin>(
      std::string(kWebDriverPluginName),
      std::vector<std::string>{"debug_plugin", "execute", "get_active_window_label", "get_window_states",
                               "list_windows", "log_frontend"});
}

std::unique_ptr<Plugin> make_webdriver_server_plugin(std::uint16_t /*port*/) {
  return std::make_unique<StandInPlugin>(std::string(kWebDriverServerPluginName), std::vector<std::string>{});
}

}  // namespace quorvane
