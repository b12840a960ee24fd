/*
 * Builds the GTK shell's two WebDriver plug-ins. The support plug-in comes straight from the
 * automation code. The server plug-in is given a factory that receives the plug-in host and makes
 * a WebKitViewHost on the embedded page's origin. That host's two lookups, the web view and the
 * outer window rectangle, look up window "main" again on every call, so a window opened or closed
 * later is seen.
 */
#include "shell/gtk/webdriver_plugins.hpp"

#include "shell/gtk/gtk_runtime.hpp"
#include "shell/gtk/webkit_view_host.hpp"
#include "shell/webdriver/automation_plugin.hpp"
#include "shell/webdriver/server_plugin.hpp"

namespace quorvane {

std::unique_ptr<Plugin> make_webdriver_support_plugin() { return webdriver::make_automation_plugin(); }

std::unique_ptr<Plugin> make_webdriver_server_plugin_gtk(std::uint16_t port) {
  // If the host is not a gtk::Runtime, or window "main" is missing or closed, the view lookup
  // yields null and the rectangle lookup yields a "no such window" error; nothing fails when the
  // host is made.
  auto make_host = [](PluginHost& host) -> std::shared_ptr<webdriver::WebViewHost> {
    auto* runtime = dynamic_cast<gtk::Runtime*>(&host);
    auto main_window = [runtime]() -> std::shared_ptr<gtk::Window> {
      if (runtime == nullptr) return nullptr;
      auto window = runtime->find_window(kMainWindowLabel);
      return window && !window->closed() ? window : nullptr;
    };
    return std::make_shared<gtk::WebKitViewHost>(
        [main_window]() -> WebKitWebView* {
          auto window = main_window();
          return window ? window->web_view() : nullptr;
        },
        [main_window]() -> webdriver::WdResult<webdriver::WindowRect> {
          auto window = main_window();
          if (!window) return std::unexpected(webdriver::WdError{"no such window", "window \"main\" is not open"});
          const auto r = window->outer_rect();
          return webdriver::WindowRect{r.x, r.y, r.width, r.height};
        },
        std::string(kPageOrigin));
  };
  return webdriver::make_server_plugin(port, std::move(make_host), std::string(kPageOrigin));
}

}  // namespace quorvane
