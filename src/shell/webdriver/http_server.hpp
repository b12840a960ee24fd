#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "shell/webdriver/errors.hpp"
#include "shell/webdriver/service.hpp"

namespace httplib {
class Server;
}

namespace quorvane::webdriver {

struct HttpLimits {
  std::size_t max_body_bytes = 8 * 1024 * 1024;
  int read_timeout_seconds = 10;
  int write_timeout_seconds = 30;
};

// Serves a WebDriverService over HTTP on 127.0.0.1 only. Requests whose Host names anything but
// the loopback, or that carry an Origin (sent by web pages, never by WebDriver clients), are
// refused, so a page in some browser cannot drive the application.
class WebDriverHttpServer {
 public:
  explicit WebDriverHttpServer(std::shared_ptr<WebDriverService> service, HttpLimits limits = {});
  ~WebDriverHttpServer();
  WebDriverHttpServer(const WebDriverHttpServer&) = delete;
  WebDriverHttpServer& operator=(const WebDriverHttpServer&) = delete;

  // Binds 127.0.0.1:`port` (0 picks a free port) and starts serving on a thread of its own.
  // Gives the bound port.
  WdResult<std::uint16_t> start(std::uint16_t port);
  void stop();

 private:
  std::shared_ptr<WebDriverService> service_;
  HttpLimits limits_;
  std::unique_ptr<httplib::Server> server_;
  std::thread listener_;
  std::atomic<bool> listener_done_{false};
  std::uint16_t port_ = 0;
};

}  // namespace quorvane::webdriver
