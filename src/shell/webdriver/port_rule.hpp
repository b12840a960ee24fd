#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quorvane::webdriver {

inline constexpr const char* kWebDriverPortVariable = "QUORVANE_WEBDRIVER_PORT";
inline constexpr std::uint16_t DEFAULT_WEBDRIVER_PORT = 4445;

// The port from the variable's raw bytes: an optional single "+" and one or more ASCII digits
// worth at most 65535; anything else (invalid UTF-8 included) gives the default port.
std::uint16_t webdriver_port_from_value(std::string_view raw_value);

// The variable's raw value when it is present (with any value at all), read anew at each call.
std::optional<std::string_view> webdriver_port_variable();

}  // namespace quorvane::webdriver
