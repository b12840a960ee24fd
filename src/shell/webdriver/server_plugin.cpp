/*
 * Runs the WebDriver server as a shell plug-in. At init it builds a chain of objects, each on top
 * of the last: the web-view host, a bridge that posts work to the app's main thread, the protocol
 * service on that bridge, and an HTTP server on that service. It then starts listening and
 * publishes the bound port and a live-session probe. At exit it clears what it published, shuts
 * the bridge down before stopping the server, and drops the host. The destructor repeats the
 * bridge and server release for start-ups that never reach on_exit.
 */
#include "shell/webdriver/server_plugin.hpp"

#include <iostream>

#include "shell/app_handle.hpp"
#include "shell/app_config.hpp"
#include "shell/permissions.hpp"
#include "shell/webdriver/automation_plugin.hpp"
#include "shell/webdriver/http_server.hpp"
#include "shell/webdriver/service.hpp"
#include "shell/webdriver/web_view_bridge.hpp"

namespace quorvane::webdriver {

namespace {

class ServerPlugin final : public Plugin {
 public:
  ServerPlugin(std::uint16_t port, WebViewHostFactory make_host, std::string page_origin)
      : port_(port), make_host_(std::move(make_host)), page_origin_(std::move(page_origin)) {}

  ~ServerPlugin() override {
    // Start-up may end before on_exit: release waiting requests before joining the server.
    if (bridge_) bridge_->shut_down();
    server_.reset();
  }

  std::string name() const override { return std::string(kWebDriverServerPluginName); }

  std::expected<void, std::string> init(PluginHost& host) override {
    host_ = make_host_(host);
    std::weak_ptr<AppHandle> app = host.app();
    // The post function holds only a weak reference to the app, so the bridge does not keep it
    // alive. It returns false when the app is gone or the post itself fails.
    MainThreadPost post = [app](std::function<void()> work) {
      auto alive = app.lock();
      return alive && alive->post_to_main_thread(std::move(work)).has_value();
    };
    bridge_ = std::make_shared<WebViewBridge>(host_, std::move(post));
    ServiceOptions options;
    options.browser_version = host.config().identity.version;
    options.page_origin = page_origin_;
    service_ = std::make_shared<WebDriverService>(bridge_, options);
    server_ = std::make_unique<WebDriverHttpServer>(service_);
    // `bound` holds the port actually taken, which differs from `port_` when `port_` is 0. A
    // failed start makes init return the error, prefixed with "webdriver: ".
    auto bound = server_->start(port_);
    if (!bound) return std::unexpected("webdriver: " + bound.error().message);
    note_server_listening(*bound);
    // The probe captures the service weakly and reports no session once the service has been
    // destroyed.
    note_server_session_probe([service = std::weak_ptr<WebDriverService>(service_)] {
      auto alive = service.lock();
      return alive && alive->has_session();
    });
    std::cerr << "webdriver listening on 127.0.0.1:" << *bound << std::endl;
    return {};
  }

  bool invoke(PluginCall&) override { return false; }

  void on_exit(PluginHost&) override {
    // Withdraws the published port and probe first, so nothing asks a server that is about to
    // stop.
    note_server_listening(-1);
    note_server_session_probe(nullptr);
    if (bridge_) bridge_->shut_down();
    if (server_) server_->stop();
    host_.reset();
  }

 private:
  std::uint16_t port_;
  WebViewHostFactory make_host_;
  std::string page_origin_;
  std::shared_ptr<WebViewHost> host_;
  std::shared_ptr<WebViewBridge> bridge_;
  std::shared_ptr<WebDriverService> service_;
  std::unique_ptr<WebDriverHttpServer> server_;
};

}  // namespace

std::unique_ptr<Plugin> make_server_plugin(std::uint16_t port, WebViewHostFactory make_host, std::string page_origin) {
  return std::make_unique<ServerPlugin>(port, std::move(make_host), std::move(page_origin));
}

}  // namespace quorvane::webdriver
