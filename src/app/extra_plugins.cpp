// The updater and the two WebDriver plug-ins of the program's plug-in set.
#include "app/extra_plugins.hpp"

#include "shell/gtk/webdriver_plugins.hpp"
#include "shell/updater/plugin.hpp"

namespace quorvane {

std::unique_ptr<Plugin> make_updater_plugin() { return std::make_unique<updater::UpdaterPlugin>(); }

std::unique_ptr<Plugin> make_webdriver_plugin() { return make_webdriver_support_plugin(); }

std::unique_ptr<Plugin> make_webdriver_server_plugin(std::uint16_t port) {
  return make_webdriver_server_plugin_gtk(port);
}

}  // namespace quorvane
