#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quorvane::webdriver {

// A failed WebDriver command: the protocol's error code ("no such element", ...) and a message.
struct WdError {
  std::string error;
  std::string message;

  static WdError invalid_argument(std::string message) { return {"invalid argument", std::move(message)}; }
  static WdError unknown_error(std::string message) { return {"unknown error", std::move(message)}; }
  static WdError unsupported(std::string message) { return {"unsupported operation", std::move(message)}; }
  static WdError no_such_window(std::string message) { return {"no such window", std::move(message)}; }
};

template <class T>
using WdResult = std::expected<T, WdError>;

using Json = nlohmann::json;

// The HTTP status that goes with an error code; 500 for codes this server does not know.
int http_status_for(std::string_view error);

// The body of an error reply: {"value": {"error", "message", "stacktrace"}}.
Json error_body(const WdError& error);

// Client input as an error message quotes it: at most a short line of it, so that an answer is
// never much longer than a usual one whatever the client sent. A cut text ends in "…".
std::string excerpt(std::string_view input);

}  // namespace quorvane::webdriver
