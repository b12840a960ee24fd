#include "catalog/xlsx/escaped_text.hpp"

#include <optional>

namespace quorvane::xlsx {

namespace {

std::optional<char32_t> escape_at(const std::string& text, std::size_t at) {
  // _xHHHH_ : seven bytes
  if (at + 7 > text.size() || text[at] != '_' || text[at + 1] != 'x' || text[at + 6] != '_') return std::nullopt;
  char32_t value = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    const char c = text[i];
    value <<= 4;
    if (c >= '0' && c <= '9') value |= static_cast<char32_t>(c - '0');
    else if (c >= 'a' && c <= 'f') value |= static_cast<char32_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') value |= static_cast<char32_t>(c - 'A' + 10);
    else return std::nullopt;
  }
  return value;
}

std::size_t put_utf8(std::string& text, std::size_t at, char32_t c) {
  if (c < 0x80) {
    text[at] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    text[at] = static_cast<char>(0xC0 | (c >> 6));
    text[at + 1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    text[at] = static_cast<char>(0xE0 | (c >> 12));
    text[at + 1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    text[at + 2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  text[at] = static_cast<char>(0xF0 | (c >> 18));
  text[at + 1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  text[at + 2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  text[at + 3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

}  // namespace

void decode_escapes(std::string& text, std::size_t from) {
  std::size_t read = text.find("_x", from);
  if (read == std::string::npos) return;
  std::size_t write = read;
  while (read < text.size()) {
    auto unit = text[read] == '_' ? escape_at(text, read) : std::nullopt;
    if (!unit) {
      text[write++] = text[read++];
      continue;
    }
    std::size_t consumed = 7;
    char32_t c = *unit;
    if (c >= 0xD800 && c <= 0xDBFF) {
      const auto low = escape_at(text, read + 7);
      if (!low || *low < 0xDC00 || *low > 0xDFFF) {
        text[write++] = text[read++];  // a lone surrogate stays as written
        continue;
      }
      c = 0x10000 + ((c - 0xD800) << 10) + (*low - 0xDC00);
      consumed = 14;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      text[write++] = text[read++];
      continue;
    }
    write += put_utf8(text, write, c);
    read += consumed;
  }
  text.resize(write);
}

}  // namespace quorvane::xlsx
