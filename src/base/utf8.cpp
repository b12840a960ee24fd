/*
 * Strict UTF-8 decoding built on utf8_char_at: is_valid_utf8 steps through the text by character
 * lengths and stops at the first ill-formed sequence, and utf8_lossy copies well-formed characters
 * and writes one U+FFFD for each ill-formed prefix it skips.
 */
#include "base/utf8.hpp"

namespace quorvane {

Utf8Char utf8_char_at(std::string_view s, std::size_t at) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return {lead, 1, 0};
  std::size_t length = 0;
  char32_t code_point = 0;
  // Narrower second-byte ranges reject overlong forms (E0, F0), surrogates (ED) and values past
  // U+10FFFF (F4); e.g. E0 80 80 fails at its second byte with ill_formed 1.
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code_point = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code_point = lead & 0x0Fu;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code_point = lead & 0x07u;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {0, 0, 1};
  }
  for (std::size_t i = 1; i < length; ++i) {
    // A sequence that is cut short or broken reports the i bytes before the fault as one
    // ill-formed prefix; e.g. E2 82 41 gives ill_formed 2, and 41 is decoded next.
    if (at + i >= s.size()) return {0, 0, i};
    const unsigned char next = byte(at + i);
    if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) return {0, 0, i};
    code_point = (code_point << 6) | (next & 0x3Fu);
  }
  return {code_point, length, 0};
}

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    const Utf8Char c = utf8_char_at(bytes, at);
    if (c.length == 0) return false;
    at += c.length;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    const Utf8Char c = utf8_char_at(bytes, at);
    if (c.length == 0) {
      out += "\xEF\xBF\xBD";
      at += c.ill_formed;
    } else {
      out.append(bytes.substr(at, c.length));
      at += c.length;
    }
  }
  return out;
}

std::string path_text(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

}  // namespace quorvane
