/*
 * Turns server outcomes into HTTP/1.1 bytes. error_reply maps a WdError to its status and JSON
 * body. refusal_error and too_many_connections_reply build the errors for parser refusals and a
 * full server. http_response writes the status line, headers and body, and is_loopback_host checks
 * a request's host against this machine.
 */
#include "shell/webdriver/http_answers.hpp"

#include <algorithm>

namespace quorvane::webdriver {

namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

}  // namespace

bool is_loopback_host(std::string_view host, std::uint16_t port) {
  std::string with_port = ":";
  with_port += std::to_string(port);
  // The port is cut only when it is the server's own: "localhost:4444" passes on port 4444, but
  // "localhost:5555" stays whole and fails. An empty host never matches.
  if (host.ends_with(with_port)) host.remove_suffix(with_port.size());
  std::string name(host);
  std::transform(name.begin(), name.end(), name.begin(), lower);
  return name == "127.0.0.1" || name == "localhost" || name == "[::1]";
}

Reply error_reply(const WdError& error) {
  // The replace handler swaps invalid UTF-8 in a message for U+FFFD instead of letting dump throw.
  return Reply{http_status_for(error.error), error_body(error).dump(-1, ' ', false, Json::error_handler_t::replace), {}};
}

WdError refusal_error(const HttpRefusal& refusal) {
  // Only the refusal's status class is used here; the reply's status then comes from the chosen
  // error code.
  if (refusal.status >= 500) return WdError::unknown_error(refusal.message);
  return WdError::invalid_argument(refusal.message);
}

Reply too_many_connections_reply() {
  auto reply = error_reply(WdError::unknown_error("the server has too many connections; try again"));
  // Set after error_reply so that 503 replaces the status the error code would map to.
  reply.status = 503;
  return reply;
}

std::string http_response(const Reply& reply, bool keep_alive, bool answers_head) {
  std::string out;
  out.reserve((answers_head ? 0 : reply.body.size()) + 200);
  out += "HTTP/1.1 ";
  out += std::to_string(reply.status);
  out += ' ';
  out += reason_phrase(reply.status);
  out += "\r\nContent-Type: application/json; charset=utf-8\r\nCache-Control: no-cache\r\n";
  if (!reply.allow.empty()) {
    out += "Allow: ";
    out += reply.allow;
    out += "\r\n";
  }
  out += "Content-Length: ";
  out += std::to_string(reply.body.size());
  out += keep_alive ? "\r\nConnection: keep-alive\r\n\r\n" : "\r\nConnection: close\r\n\r\n";
  if (!answers_head) out += reply.body;
  return out;
}

}  // namespace quorvane::webdriver
