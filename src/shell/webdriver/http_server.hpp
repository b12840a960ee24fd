#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "shell/webdriver/errors.hpp"
#include "shell/webdriver/http_request_parser.hpp"
#include "shell/webdriver/service.hpp"

namespace quorvane::webdriver {

struct HttpLimits {
  RequestLimits request;
  // From the first byte of a request to its last: a client that trickles its request is cut off
  // however steadily it sends.
  std::chrono::milliseconds request_deadline{10'000};
  // How long a connection may wait for the first byte of its next request.
  std::chrono::milliseconds idle_timeout{5'000};
  // How long the client may take to read one whole answer.
  std::chrono::milliseconds write_deadline{30'000};
  std::size_t max_connections = 64;
  // Requests handed to the service at once; more are answered "busy" at once.
  std::size_t max_handling = 16;
  // Request bodies held at once over all connections, counted by the bytes that have come (never
  // by what the headers announce). The first `body_bytes_always_admitted` of each body are outside
  // this budget, so that clients sending large bodies never keep an ordinary command (a few KiB)
  // from being read.
  std::size_t max_buffered_body_bytes = 32 * 1024 * 1024;
  std::size_t body_bytes_always_admitted = 64 * 1024;
};

// Serves a WebDriverService over HTTP/1.1 on 127.0.0.1 only. One thread reads and writes every
// connection without blocking, so a slow or silent client holds no thread; a complete request is
// handed to a thread of its own. Requests whose Host names anything but the loopback, or that
// carry an Origin (sent by web pages, never by WebDriver clients), are refused, so a page in some
// browser cannot drive the application.
class WebDriverHttpServer {
 public:
  explicit WebDriverHttpServer(std::shared_ptr<WebDriverService> service, HttpLimits limits = {});
  ~WebDriverHttpServer();
  WebDriverHttpServer(const WebDriverHttpServer&) = delete;
  WebDriverHttpServer& operator=(const WebDriverHttpServer&) = delete;

  // Binds 127.0.0.1:`port` (0 picks a free port) and starts serving on a thread of its own.
  // Gives the bound port.
  WdResult<std::uint16_t> start(std::uint16_t port);
  // Closes every connection and waits for the requests being handled to be answered.
  void stop();

 private:
  class Loop;

  std::shared_ptr<WebDriverService> service_;
  HttpLimits limits_;
  std::unique_ptr<Loop> loop_;
};

}  // namespace quorvane::webdriver
