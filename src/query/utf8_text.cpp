/*
 * Walks UTF-8 text one character at a time on top of utf8_char_at, which reports a zero length for
 * a malformed sequence. Each function turns that zero into its own answer: no separator, a
 * one-byte step, or a replacement character.
 */
#include "query/utf8_text.hpp"

#include "base/utf8.hpp"

namespace quorvane {

namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

std::size_t whitespace_length_at(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return 0;
  const Utf8Char c = utf8_char_at(text, pos);
  return c.length != 0 && is_white_space(c.code_point) ? c.length : 0;
}

std::size_t utf8_unit_length_at(std::string_view text, std::size_t pos) {
  const Utf8Char c = utf8_char_at(text, pos);
  return c.length != 0 ? c.length : 1;
}

std::string with_invalid_utf8_replaced(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const Utf8Char c = utf8_char_at(text, pos);
    if (c.length == 0) {
      // Each invalid byte becomes its own U+FFFD, and the walk resumes at the very next byte.
      out += "\uFFFD";
      ++pos;
    } else {
      out.append(text.substr(pos, c.length));
      pos += c.length;
    }
  }
  return out;
}

}  // namespace quorvane
