#include "catalog/strict_json.hpp"

#include <vector>

namespace quorvane {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Encodes one code point as 1 to 4 bytes. read_string only passes values up to 0x10FFFF and no
// lone surrogates, so the four-byte branch never sees a lead above 0xF4.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Length of the well-formed UTF-8 sequence at `at` (RFC 3629: no overlong forms, no surrogates,
// nothing above U+10FFFF), or 0.
std::size_t utf8_sequence_length(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) -> unsigned { return static_cast<unsigned char>(text[i]); };
  const unsigned lead = byte(at);
  std::size_t length = 0;
  unsigned low = 0x80, high = 0xBF;
  // The bounds for the second byte exclude what RFC 3629 forbids. C0 and C1 are not accepted,
  // since they could only start overlong forms. E0 needs A0..BF, and F0 needs 90..BF, against
  // overlong forms. ED stops at 9F, which rules out the surrogates D800..DFFF. F4 stops at 8F,
  // which caps values at U+10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF) length = 2;
  else if (lead == 0xE0) length = 3, low = 0xA0;
  else if (lead == 0xED) length = 3, high = 0x9F;
  else if (lead >= 0xE1 && lead <= 0xEF) length = 3;
  else if (lead == 0xF0) length = 4, low = 0x90;
  else if (lead >= 0xF1 && lead <= 0xF3) length = 4;
  else if (lead == 0xF4) length = 4, high = 0x8F;
  else return 0;
  // A sequence cut off by the end of the text counts as invalid, not as a shorter sequence.
  if (at + length > text.size()) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  }
  return length;
}

}  // namespace

// The position is read when the error is built, so it is the byte where the failing step stopped.
std::unexpected<std::string> JsonReader::failure(std::string what) const {
  return std::unexpected(what + " at byte " + std::to_string(position_));
}

void JsonReader::skip_white_space() {
  while (!at_end()) {
    const char c = text_[position_];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
    ++position_;
  }
}

bool JsonReader::consume(char c) {
  // peek() yields '\0' at the end, so without the at_end test, consume('\0') would step past the
  // text.
  if (peek() != c || at_end()) return false;
  ++position_;
  return true;
}

std::expected<std::string, std::string> JsonReader::read_string() {
  if (!consume('"')) return failure("expected a string");
  std::string out;
  // Reads exactly four hex digits. It returns -1, without moving, when fewer than four bytes
  // remain or any of them is not hex.
  const auto read_hex4 = [&]() -> int {
    if (position_ + 4 > text_.size()) return -1;
    int value = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = hex_value(text_[position_ + static_cast<std::size_t>(i)]);
      if (digit < 0) return -1;
      value = value * 16 + digit;
    }
    position_ += 4;
    return value;
  };
  while (true) {
    if (at_end()) return failure("unterminated string");
    const char c = text_[position_];
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"') {
      ++position_;
      return out;
    }
    // JSON requires bytes below 0x20 to be escaped inside strings.
    if (byte < 0x20) return failure("control character in string");
    if (byte >= 0x80) {
      const std::size_t length = utf8_sequence_length(text_, position_);
      if (length == 0) return failure("invalid UTF-8 in string");
      // A valid multi-byte sequence is copied unchanged, so the output stays valid UTF-8.
      out.append(text_.substr(position_, length));
      position_ += length;
      continue;
    }
    ++position_;
    if (c != '\\') {
      out += c;
      continue;
    }
    if (at_end()) return failure("unterminated escape");
    const char escape = text_[position_++];
    switch (escape) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '/': out += '/'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        const int unit = read_hex4();
        if (unit < 0) return failure("invalid \\u escape");
        char32_t code = static_cast<char32_t>(unit);
        if (code >= 0xDC00 && code <= 0xDFFF) return failure("lone surrogate in string");
        if (code >= 0xD800 && code <= 0xDBFF) {
          if (!consume('\\') || !consume('u')) return failure("lone surrogate in string");
          const int low = read_hex4();
          // A failed read_hex4 returns -1, which is below 0xDC00, so the same test rejects a bad
          // escape and a unit that is not a low surrogate.
          if (low < 0xDC00 || low > 0xDFFF) return failure("lone surrogate in string");
          code = 0x10000 + ((code - 0xD800) << 10) + (static_cast<char32_t>(low) - 0xDC00);
        }
        append_utf8(out, code);
        break;
      }
      default: return failure("invalid escape");
    }
  }
}

std::expected<std::uint64_t, std::string> JsonReader::read_unsigned() {
  const std::size_t start = position_;
  // skip_number fixes the token's extent under full JSON number rules. The loop below then rejects
  // any sign, point or exponent inside it.
  if (auto number = skip_number(); !number) return std::unexpected(number.error());
  const std::string_view token = text_.substr(start, position_ - start);
  std::uint64_t value = 0;
  for (const char c : token) {
    if (!is_digit(c)) {
      // On rejection the cursor goes back to the token's start, so the error position points at
      // the number.
      position_ = start;
      return failure("expected an unsigned integer without sign, fraction or exponent");
    }
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // The test checks value * 10 + digit <= UINT64_MAX without overflowing. At value
    // 1844674407370955161, digit 5 passes and gives UINT64_MAX. Digit 6 fails, because (UINT64_MAX
    // - 6) / 10 is 1844674407370955160.
    if (value > (UINT64_MAX - digit) / 10) {
      position_ = start;
      return failure("number above 18446744073709551615");
    }
    value = value * 10 + digit;
  }
  return value;
}

std::expected<void, std::string> JsonReader::skip_number() {
  const std::size_t start = position_;
  consume('-');
  if (consume('0')) {
    // JSON forbids "01". A lone 0 may still be followed by a fraction or an exponent.
    if (is_digit(peek())) return failure("leading zero in number");
  } else if (is_digit(peek())) {
    while (is_digit(peek())) ++position_;
  } else {
    position_ = start;
    return failure("expected a number");
  }
  if (consume('.')) {
    if (!is_digit(peek())) return failure("expected a digit after the decimal point");
    while (is_digit(peek())) ++position_;
  }
  if (peek() == 'e' || peek() == 'E') {
    ++position_;
    if (!consume('+')) consume('-');
    if (!is_digit(peek())) return failure("expected a digit in the exponent");
    while (is_digit(peek())) ++position_;
  }
  return {};
}

std::expected<void, std::string> JsonReader::skip_literal(std::string_view literal) {
  // substr clamps at the end of the text, so a literal that is cut off compares unequal instead of
  // reading past the end.
  if (text_.substr(position_, literal.size()) != literal) return failure("invalid literal");
  position_ += literal.size();
  return {};
}

std::expected<void, std::string> JsonReader::skip_value() {
  // Each open container on the stack: '{' or '['. After a value inside one, a comma or its
  // closing bracket must follow.
  std::vector<char> open;
  while (true) {
    skip_white_space();
    const char c = peek();
    if (at_end()) return failure("unexpected end of input");
    // A default-constructed expected<void> holds success, so containers and strings pass the check
    // after the branches.
    std::expected<void, std::string> scalar;
    if (c == '{' || c == '[') {
      ++position_;
      skip_white_space();
      // "{}" and "[]" are complete values at once. Otherwise the bracket is pushed, and an
      // object's first key and ':' are consumed so that the loop next reads a member value.
      if (consume(c == '{' ? '}' : ']')) {
        // an empty container is a complete value
      } else {
        open.push_back(c);
        if (c == '{') {
          if (auto key = read_string(); !key) return std::unexpected(key.error());
          skip_white_space();
          if (!consume(':')) return failure("expected ':'");
        }
        continue;
      }
    } else if (c == '"') {
      if (auto text = read_string(); !text) return std::unexpected(text.error());
    } else if (c == 't') {
      scalar = skip_literal("true");
    } else if (c == 'f') {
      scalar = skip_literal("false");
    } else if (c == 'n') {
      scalar = skip_literal("null");
    } else {
      // Any other byte goes to skip_number, which reports "expected a number". This is also how a
      // trailing comma such as "[1,]" fails.
      scalar = skip_number();
    }
    if (!scalar) return scalar;
    // A value is complete: close containers or move to the next element.
    while (true) {
      // An empty stack means one whole top-level value has been read. Text after it is left for
      // the caller.
      if (open.empty()) return {};
      skip_white_space();
      const char closing = open.back() == '{' ? '}' : ']';
      // One value may close several containers in turn, as with "[[1]]".
      if (consume(closing)) {
        open.pop_back();
        continue;
      }
      if (!consume(',')) return failure("expected ',' or a closing bracket");
      if (open.back() == '{') {
        skip_white_space();
        if (auto key = read_string(); !key) return std::unexpected(key.error());
        skip_white_space();
        if (!consume(':')) return failure("expected ':'");
      }
      break;
    }
  }
}

}  // namespace quorvane
