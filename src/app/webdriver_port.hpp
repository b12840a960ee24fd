#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quorvane {

// The variable whose presence adds the two WebDriver plug-ins; its value is the port.
inline constexpr const char* kWebDriverPortVariable = "QUORVANE_WEBDRIVER_PORT";
inline constexpr std::uint16_t DEFAULT_WEBDRIVER_PORT = 4445;

// The port of a raw variable value: an optional "+" and one or more ASCII digits, at most 65535;
// anything else (invalid UTF-8 included) gives DEFAULT_WEBDRIVER_PORT.
std::uint16_t webdriver_port_from(std::string_view raw_value);

}  // namespace quorvane
