/*
 * Turns a cell's value into the text the catalog reads. Numbers are formatted into a
 * caller-supplied buffer, strings are trimmed of Unicode white space, and booleans and errors
 * become fixed names. A returned view may point into `room`, so it lasts only until `room` is
 * reused; the std::string overload copies the text to avoid that. trim_white_space decodes UTF-8
 * itself, so a malformed byte ends trimming rather than failing.
 */
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include "catalog/workbook_reader.hpp"

namespace quorvane {

namespace {

std::string_view integer_text(std::int64_t value, FormattedCellText& room) {
  const auto end = std::to_chars(room.data(), room.data() + room.size(), value).ptr;
  return std::string_view(room.data(), static_cast<std::size_t>(end - room.data()));
}

// Shortest text that reads back as the same double, never in exponent form.
std::string_view shortest_fixed_text(double value, FormattedCellText& room) {
  // A fraction needs at most 17 significant digits after up to 324 leading zeros; a whole
  // number at most 309 digits.
  const auto end = std::to_chars(room.data(), room.data() + room.size(), value, std::chars_format::fixed).ptr;
  return std::string_view(room.data(), static_cast<std::size_t>(end - room.data()));
}

// Clamps before converting, because casting a double outside the int64 range is undefined. 2^63
// itself is out of range, while -2^63 is exactly the int64 minimum and passes through.
std::int64_t saturating_int(double value) {
  constexpr double two_pow_63 = 9223372036854775808.0;
  if (value >= two_pow_63) return std::numeric_limits<std::int64_t>::max();
  if (value < -two_pow_63) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

std::string_view float_text(double value, FormattedCellText& room) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  if (std::trunc(value) == value) return integer_text(saturating_int(value), room);
  return shortest_fixed_text(value, room);
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decodes the code point starting at `text[at]`; a malformed sequence reads as one byte that is
// not white space.
char32_t decode_at(std::string_view text, std::size_t at, std::size_t& length) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  length = 1;
  if (lead < 0x80) return lead;
  // The lead byte sets how many continuation bytes follow: 0xC0–0xDF needs one, 0xE0–0xEF two, and
  // 0xF0 and up three. A stray continuation byte (0x80–0xBF) needs zero and reads as U+FFFD.
  const std::size_t need = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
  // A sequence that would run past the end also reads as U+FFFD with length 1.
  if (need == 0 || at + need >= text.size()) return 0xFFFD;
  // Keeps the lead's payload bits: 5, 4 or 3 of them for one, two or three continuation bytes.
  char32_t c = lead & (0x3F >> need);
  for (std::size_t i = 1; i <= need; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0xFFFD;
    c = (c << 6) | (byte(at + i) & 0x3F);
  }
  length = need + 1;
  return c;
}

}  // namespace

// Trims both ends by code point. From the front it decodes forward. From the back it steps over at
// most three continuation bytes to find a sequence start, and it stops unless that sequence is
// white space ending exactly at `end`, so a broken tail byte is kept. For example, bytes C2 A0
// followed by "ab " give "ab".
std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t length = 0;
    if (!is_white_space(decode_at(text, begin, length))) break;
    begin += length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t length = 0;
    if (!is_white_space(decode_at(text, start, length)) || start + length != end) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

namespace {

// Indexed by the CellError value, so its order must match that enumeration's.
constexpr std::array<std::string_view, 8> kErrorNames = {"Div0", "NA", "Name", "Null", "Num", "Ref", "Value",
                                                         "GettingData"};

struct CellTextVisitor {
  FormattedCellText& room;

  std::string_view operator()(std::monostate) const { return {}; }
  std::string_view operator()(std::int64_t value) const { return integer_text(value, room); }
  std::string_view operator()(double value) const { return float_text(value, room); }
  std::string_view operator()(std::string_view text) const { return trim_white_space(text); }
  std::string_view operator()(bool value) const { return value ? "true" : "false"; }
  // A finite serial always prints in fixed form and skips the integer path, so 45000.0 gives
  // "45000" with no int64 clamp. Only NaN and the infinities go to float_text, for their names.
  std::string_view operator()(xlsx::DateTimeSerial value) const {
    if (std::isfinite(value.serial)) return shortest_fixed_text(value.serial, room);
    return float_text(value.serial, room);
  }
  std::string_view operator()(xlsx::IsoDateTime value) const { return value.text; }
  std::string_view operator()(xlsx::IsoDuration value) const { return value.text; }
  std::string_view operator()(xlsx::CellError error) const { return kErrorNames[static_cast<std::size_t>(error)]; }
  std::string_view operator()(xlsx::OtherError error) const { return error.text; }
};

}  // namespace

// The view points into `room` or into the cell's own text; it is valid only while both live.
std::string_view cell_text(const xlsx::CellValue& cell, FormattedCellText& room) {
  return std::visit(CellTextVisitor{room}, cell);
}

// Copies the view into a string because `room` is local to this call.
std::string cell_text(const xlsx::CellValue& cell) {
  FormattedCellText room;
  return std::string(cell_text(cell, room));
}

}  // namespace quorvane
