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
  // Connections being served at once. At the cap a new connection takes the place of the one that
  // costs most for the least shown (connection_ranking.hpp), never one that has carried the live
  // session's id; when none may go, it is answered 503 and closed.
  std::size_t max_connections = 64;
  // Connections on their way out, kept apart from those being served: after a closing answer what
  // the client still sends is read and dropped for `drain_time`, so that closing does not reset
  // the connection before the client has read the answer. Past this many the oldest is ended.
  std::size_t max_draining = 32;
  std::chrono::milliseconds drain_time{1'000};
  // Requests handed to the service at once, each on one of as many handler threads started with
  // the server. A whole request waits its turn for a free handler for up to `handler_wait`, then
  // is answered "busy".
  std::size_t max_handling = 16;
  std::chrono::milliseconds handler_wait{10'000};
  // Requests with a body past `body_bytes_always_admitted` handed to the service at once: reading
  // one as JSON takes a few times its size, and the service runs one command at a time anyway.
  std::size_t max_handling_large = 1;
  // Request bodies held at once over all connections, counted by the bytes that have come (never
  // by what the headers announce). The first `body_bytes_always_admitted` of each body are outside
  // this budget, so that clients sending large bodies never keep an ordinary command (a few KiB)
  // from being read.
  std::size_t max_buffered_body_bytes = 32 * 1024 * 1024;
  std::size_t body_bytes_always_admitted = 64 * 1024;
  // Stack of the server's loop thread; 0 gives the system's default. The loop never recurses on
  // what clients send, so a small stack is enough.
  std::size_t loop_stack_bytes = 0;
};

// Serves a WebDriverService over HTTP/1.1 on 127.0.0.1 only. One thread reads and writes every
// connection without blocking, so a slow or silent client holds no thread, and works through
// pipelined requests one per connection in turn; a complete request is handed to one of a fixed
// set of handler threads. Requests whose Host (or absolute target) names anything but the
// loopback, or that carry an Origin (sent by web pages, never by WebDriver clients), are refused,
// so a page in some browser cannot drive the application. Every error answer carries the status
// the WebDriver error table gives its code.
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
