#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace quorvane {

// A byte reader over JSON text (RFC 8259, UTF-8) for decoders that must see what a parser into a
// value tree hides: repeated keys, and whether a number was written with a fraction or exponent.
class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : text_(text) {}

  // Skips space, tab, line feed and carriage return; nothing else counts as white space.
  void skip_white_space();
  bool at_end() const { return position_ >= text_.size(); }
  std::size_t position() const { return position_; }
  // The next byte without consuming it; 0 at the end.
  char peek() const { return at_end() ? '\0' : text_[position_]; }
  // Consumes `c` when it is the next byte.
  bool consume(char c);

  // A string with its escapes decoded; fails on raw control characters, bad escapes, lone
  // surrogates and invalid UTF-8.
  std::expected<std::string, std::string> read_string();
  // A number made of digits only (no sign, fraction or exponent) within 64 bits.
  std::expected<std::uint64_t, std::string> read_unsigned();
  // Any well-formed value, dropped; nesting is followed without recursion.
  std::expected<void, std::string> skip_value();

 private:
  std::expected<void, std::string> skip_number();
  std::expected<void, std::string> skip_literal(std::string_view literal);
  std::unexpected<std::string> failure(std::string what) const;

  std::string_view text_;
  std::size_t position_ = 0;
};

}  // namespace quorvane
