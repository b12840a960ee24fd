#pragma once

#include <cstdint>
#include <memory>

#include "shell/plugin.hpp"

namespace quorvane {

// Plug-in 5: the application updater.
std::unique_ptr<Plugin> make_updater_plugin();
// Plug-in 6: WebDriver automation support (its commands and page-side scripts).
std::unique_ptr<Plugin> make_webdriver_plugin();
// Plug-in 7: the WebDriver server, listening on `port` of the loopback interface.
std::unique_ptr<Plugin> make_webdriver_server_plugin(std::uint16_t port);

}  // namespace quorvane
