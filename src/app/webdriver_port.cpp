#include "app/webdriver_port.hpp"

namespace quorvane {

bool is_valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    size_t len = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xe0) == 0xc0) {
      len = 2, cp = c & 0x1f;
    } else if ((c & 0xf0) == 0xe0) {
      len = 3, cp = c & 0x0f;
    } else if ((c & 0xf8) == 0xf0) {
      len = 4, cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > s.size()) return false;
    for (size_t k = 1; k < len; ++k) {
      auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xc0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3f);
    }
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10ffff)) ||
        (cp >= 0xd800 && cp <= 0xdfff))
      return false;
    i += len;
  }
  return true;
}

std::uint16_t webdriver_port_from(std::string_view raw) {
  if (!is_valid_utf8(raw)) return DEFAULT_WEBDRIVER_PORT;
  if (!raw.empty() && raw.front() == '+') raw.remove_prefix(1);
  if (raw.empty()) return DEFAULT_WEBDRIVER_PORT;
  std::uint32_t value = 0;
  for (char c : raw) {
    if (c < '0' || c > '9') return DEFAULT_WEBDRIVER_PORT;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    if (value > 65535) return DEFAULT_WEBDRIVER_PORT;
  }
  return static_cast<std::uint16_t>(value);
}

}  // namespace quorvane
