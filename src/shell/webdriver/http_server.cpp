#include "shell/webdriver/http_server.hpp"

#include <httplib.h>

#include <chrono>
#include <string_view>

namespace quorvane::webdriver {

namespace {

bool is_loopback_host(std::string_view host, std::uint16_t port) {
  const std::string with_port = ":" + std::to_string(port);
  if (host.ends_with(with_port)) host.remove_suffix(with_port.size());
  return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}

void write_reply(httplib::Response& res, const Reply& reply) {
  res.status = reply.status;
  res.set_header("Cache-Control", "no-cache");
  res.set_content(reply.body.dump(-1, ' ', false, Json::error_handler_t::replace), "application/json; charset=utf-8");
}

}  // namespace

WebDriverHttpServer::WebDriverHttpServer(std::shared_ptr<WebDriverService> service, HttpLimits limits)
    : service_(std::move(service)), limits_(limits) {}

WebDriverHttpServer::~WebDriverHttpServer() { stop(); }

WdResult<std::uint16_t> WebDriverHttpServer::start(std::uint16_t port) {
  if (server_) return std::unexpected(WdError::unknown_error("the server is already running"));
  auto server = std::make_unique<httplib::Server>();
  server->set_payload_max_length(limits_.max_body_bytes);
  server->set_read_timeout(limits_.read_timeout_seconds, 0);
  server->set_write_timeout(limits_.write_timeout_seconds, 0);
  server->set_keep_alive_timeout(30);
  // The library's default also sets SO_REUSEPORT, which would let a second listener share the
  // port and take some of the connections; address reuse alone is enough for quick restarts.
  server->set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const void*>(&yes), sizeof yes);
  });

  auto handler = [this](const httplib::Request& req, httplib::Response& res) {
    if (!is_loopback_host(req.get_header_value("Host"), port_) || req.has_header("Origin")) {
      Reply refused{403, error_body(WdError::unknown_error("requests from outside the local machine's "
                                                           "WebDriver clients are refused"))};
      write_reply(res, refused);
      return;
    }
    write_reply(res, service_->handle(req.method, req.path, req.body));
  };
  const char* any = R"(/.*)";
  server->Get(any, handler);
  server->Post(any, handler);
  server->Delete(any, handler);
  server->Put(any, handler);
  server->Patch(any, handler);
  server->set_error_handler([](const httplib::Request&, httplib::Response& res) {
    // Failures found by the transport itself: an oversized body, a bad request line.
    if (res.status == 413) {
      write_reply(res, Reply{413, error_body(WdError::invalid_argument("the request body is too large"))});
    } else if (res.body.empty()) {
      write_reply(res, Reply{res.status, error_body(WdError::invalid_argument("malformed request"))});
    }
  });
  server->set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    write_reply(res, Reply{500, error_body(WdError::unknown_error("unexpected failure"))});
  });

  int bound = 0;
  if (port == 0) {
    bound = server->bind_to_any_port("127.0.0.1");
  } else {
    bound = server->bind_to_port("127.0.0.1", port) ? port : -1;
  }
  if (bound <= 0) {
    return std::unexpected(WdError::unknown_error("cannot listen on 127.0.0.1:" + std::to_string(port)));
  }
  port_ = static_cast<std::uint16_t>(bound);
  server_ = std::move(server);
  listener_done_ = false;
  listener_ = std::thread([this, server = server_.get()] {
    server->listen_after_bind();
    listener_done_ = true;
  });
  return port_;
}

void WebDriverHttpServer::stop() {
  if (!server_) return;
  // stop() does nothing until the listener has started, so wait for it to be under way.
  while (!server_->is_running() && !listener_done_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  server_->stop();
  if (listener_.joinable()) listener_.join();
  server_.reset();
}

}  // namespace quorvane::webdriver
