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

// A whole HTTP/1.1 response carrying a JSON body. The answer to a HEAD request has the headers the
// same request as GET would get, Content-Length included, and no body.
std::string http_response(int status, std::string_view body, bool keep_alive, bool answers_head = false);

}  // namespace quorvane::webdriver
