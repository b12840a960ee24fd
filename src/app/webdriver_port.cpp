/*
 * Parses the WebDriver port variable's text and falls back to the default on any malformed value.
 */
#include "app/webdriver_port.hpp"

#include "base/utf8.hpp"

namespace quorvane {

std::uint16_t webdriver_port_from(std::string_view raw) {
  if (!is_valid_utf8(raw)) return DEFAULT_WEBDRIVER_PORT;
  if (!raw.empty() && raw.front() == '+') raw.remove_prefix(1);
  if (raw.empty()) return DEFAULT_WEBDRIVER_PORT;
  std::uint32_t value = 0;
  for (char c : raw) {
    if (c < '0' || c > '9') return DEFAULT_WEBDRIVER_PORT;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    // Checked after each digit, so no overflow: "70000" exceeds 65535 and gives the default.
    if (value > 65535) return DEFAULT_WEBDRIVER_PORT;
  }
  return static_cast<std::uint16_t>(value);
}

}  // namespace quorvane
