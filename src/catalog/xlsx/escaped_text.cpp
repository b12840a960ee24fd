/*
 * Turns _xHHHH_ escapes back into UTF-8 in place. escape_at reads one escape's four hex digits,
 * put_utf8 writes a code point's bytes, and decode_escapes walks the buffer with separate read and
 * write positions, joining a high and a low surrogate escape into one character.
 */
#include "catalog/xlsx/escaped_text.hpp"

#include <optional>
#include <string_view>

namespace quorvane::xlsx {

namespace {

// Empty when the seven bytes at `at` are not an escape or any of the four digits is not hex;
// either case is read, so "_x00e9_" and "_x00E9_" both give 0xE9.
std::optional<char32_t> escape_at(std::string_view text, std::size_t at) {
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

std::size_t put_utf8(char* text, std::size_t at, char32_t c) {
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

std::size_t decode_escapes(char* bytes, std::size_t size, std::size_t from) {
  const std::string_view text(bytes, size);
  std::size_t read = text.find("_x", from);
  if (read == std::string_view::npos) return size;
  // Writing never passes reading, as each escape of seven or fourteen bytes becomes at most four;
  // bytes before the first "_x" are not rewritten.
  std::size_t write = read;
  while (read < text.size()) {
    auto unit = text[read] == '_' ? escape_at(text, read) : std::nullopt;
    if (!unit) {
      bytes[write++] = text[read++];
      continue;
    }
    std::size_t consumed = 7;
    char32_t c = *unit;
    if (c >= 0xD800 && c <= 0xDBFF) {
      const auto low = escape_at(text, read + 7);
      if (!low || *low < 0xDC00 || *low > 0xDFFF) {
        bytes[write++] = text[read++];  // a lone surrogate stays as written
        continue;
      }
      // For _xD83D__xDE00_: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as four bytes.
      c = 0x10000 + ((c - 0xD800) << 10) + (*low - 0xDC00);
      consumed = 14;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      // A low surrogate reached here had no high one joined to it, so it is copied as written.
      bytes[write++] = text[read++];
      continue;
    }
    write += put_utf8(bytes, write, c);
    read += consumed;
  }
  return write;
}

}  // namespace quorvane::xlsx
