/*
 * Turns a port variable's text into a port number, giving DEFAULT_WEBDRIVER_PORT for anything but
 * valid UTF-8 made of decimal digits with an optional leading '+' and a value up to 65535, and
 * reads that variable from the environment.
 */
#include "shell/webdriver/port_rule.hpp"

#include <cstdlib>

namespace quorvane::webdriver {

namespace {

bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    std::size_t extra = 0;
    std::uint32_t code = 0;
    if (byte < 0x80) {
      ++i;
      continue;
    } else if ((byte & 0xE0) == 0xC0) {
      extra = 1;
      code = byte & 0x1F;
    } else if ((byte & 0xF0) == 0xE0) {
      extra = 2;
      code = byte & 0x0F;
    } else if ((byte & 0xF8) == 0xF0) {
      extra = 3;
      code = byte & 0x07;
    } else {
      return false;
    }
    // The lead byte needs all its continuation bytes inside the text, so a sequence cut short at
    // the end fails.
    if (i + extra >= text.size()) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    // Overlong forms are refused: C0 80 decodes to 0 with one extra byte, below the 0x80 that form
    // must reach.
    const bool overlong = (extra == 1 && code < 0x80) || (extra == 2 && code < 0x800) ||
                          (extra == 3 && code < 0x10000);
    if (overlong || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

}  // namespace

std::uint16_t webdriver_port_from_value(std::string_view raw_value) {
  if (!is_valid_utf8(raw_value)) return DEFAULT_WEBDRIVER_PORT;
  std::string_view digits = raw_value;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return DEFAULT_WEBDRIVER_PORT;
  std::uint32_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return DEFAULT_WEBDRIVER_PORT;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    // Checked after every digit, so the sum never overflows: "65536" fails at its last digit,
    // while leading zeros as in "08080" give 8080.
    if (value > 65535) return DEFAULT_WEBDRIVER_PORT;
  }
  return static_cast<std::uint16_t>(value);
}

std::optional<std::string_view> webdriver_port_variable() {
  const char* raw = std::getenv(kWebDriverPortVariable);
  // An unset variable gives nothing, unlike one that is set but empty.
  if (raw == nullptr) return std::nullopt;
  return std::string_view{raw};
}

}  // namespace quorvane::webdriver
