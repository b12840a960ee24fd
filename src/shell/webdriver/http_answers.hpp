#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "shell/webdriver/errors.hpp"
#include "shell/webdriver/http_request_parser.hpp"
#include "shell/webdriver/service.hpp"

namespace quorvane::webdriver {

// True when `host` (a Host header's value, or an absolute target's authority) names this machine's
// loopback with the server's port or none.
bool is_loopback_host(std::string_view host, std::uint16_t port);

// An error as the server answers it: clients tell an error from a value by the status alone, so
// every error goes out with the status the WebDriver error table gives its code.
Reply error_reply(const WdError& error);

// The error a parser refusal is reported as.
WdError refusal_error(const HttpRefusal& refusal);

// The answer to a client turned away at the connection cap: the server is there, yet has no room.
Reply too_many_connections_reply();

// A whole HTTP/1.1 response carrying a reply's JSON body (and its Allow header when it names the
// methods a path takes). The answer to a HEAD request has the headers the same request as GET
// would get, Content-Length included, and no body.
std::string http_response(const Reply& reply, bool keep_alive, bool answers_head = false);

}  // namespace quorvane::webdriver
