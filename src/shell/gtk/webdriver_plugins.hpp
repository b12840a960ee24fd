#pragma once

#include <cstdint>
#include <memory>

#include "shell/plugin.hpp"

namespace quorvane {

// Plug-in 6: WebDriver automation support (its six commands and page-side scripts).
std::unique_ptr<Plugin> make_webdriver_support_plugin();
// Plug-in 7: the WebDriver server on 127.0.0.1:`port`, driving the web view of window "main" on the
// embedded page's origin.
std::unique_ptr<Plugin> make_webdriver_server_plugin_gtk(std::uint16_t port);

}  // namespace quorvane
