#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "shell/plugin.hpp"
#include "shell/webdriver/web_view_host.hpp"

namespace quorvane::webdriver {

// Makes the toolkit's web-view host of window "main" once the shell runs.
using WebViewHostFactory = std::function<std::shared_ptr<WebViewHost>(PluginHost&)>;

// Plug-in "webdriver-server": at init it listens on 127.0.0.1:`port` (0: a free port) and says
// "webdriver listening on 127.0.0.1:<port>" on standard error; a port it cannot take fails
// start-up. It defines no command. At exit it stops serving and releases waiting requests.
// Navigate To loads addresses of `page_origin` ("scheme://host") only.
std::unique_ptr<Plugin> make_server_plugin(std::uint16_t port, WebViewHostFactory make_host, std::string page_origin);

}  // namespace quorvane::webdriver
