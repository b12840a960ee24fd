#pragma once

#include <string>

#include "shell/webdriver/errors.hpp"

namespace quorvane::webdriver {

// The string member `key` of a command's body; an invalid-argument error when it is missing or
// not a string.
inline WdResult<std::string> string_member(const Json& body, const char* key) {
  auto it = body.find(key);
  if (it == body.end() || !it->is_string()) {
    return std::unexpected(WdError::invalid_argument(std::string("\"") + key + "\" must be a string"));
  }
  return it->get<std::string>();
}

}  // namespace quorvane::webdriver
