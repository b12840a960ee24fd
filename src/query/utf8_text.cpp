#include "query/utf8_text.hpp"

#include <cstdint>

namespace quorvane {

namespace {

struct Decoded {
  char32_t code_point = 0;
  std::size_t length = 0;  // 0: not a well-formed sequence
};

bool is_continuation(unsigned char byte) { return (byte & 0xC0u) == 0x80u; }

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
Decoded decode_utf8(std::string_view text, std::size_t pos) {
  const auto byte_at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte_at(pos);
  if (lead < 0x80u) return {lead, 1};

  std::size_t length = 0;
  char32_t code_point = 0;
  char32_t smallest = 0;
  if ((lead & 0xE0u) == 0xC0u) {
    length = 2, code_point = lead & 0x1Fu, smallest = 0x80;
  } else if ((lead & 0xF0u) == 0xE0u) {
    length = 3, code_point = lead & 0x0Fu, smallest = 0x800;
  } else if ((lead & 0xF8u) == 0xF0u) {
    length = 4, code_point = lead & 0x07u, smallest = 0x10000;
  } else {
    return {};
  }
  if (text.size() - pos < length) return {};
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char next = byte_at(pos + i);
    if (!is_continuation(next)) return {};
    code_point = (code_point << 6) | (next & 0x3Fu);
  }
  if (code_point < smallest || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF)) return {};
  return {code_point, length};
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

std::size_t whitespace_length_at(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return 0;
  const Decoded decoded = decode_utf8(text, pos);
  return decoded.length != 0 && is_white_space(decoded.code_point) ? decoded.length : 0;
}

std::size_t utf8_unit_length_at(std::string_view text, std::size_t pos) {
  const Decoded decoded = decode_utf8(text, pos);
  return decoded.length != 0 ? decoded.length : 1;
}

std::string with_invalid_utf8_replaced(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const Decoded decoded = decode_utf8(text, pos);
    if (decoded.length == 0) {
      out += "\uFFFD";
      ++pos;
    } else {
      out.append(text.substr(pos, decoded.length));
      pos += decoded.length;
    }
  }
  return out;
}

}  // namespace quorvane
