/*
 * Converts between A1-style cell references and one-based column and row numbers, refusing places
 * past kMaxColumns or kMaxRows.
 */
#include "catalog/xlsx/cell_reference.hpp"

#include <charconv>

namespace quorvane::xlsx {

bool parse_reference(const char* text, std::uint32_t& column, std::uint32_t& row) {
  column = 0;
  row = 0;
  const char* p = text;
  for (; *p >= 'A' && *p <= 'Z'; ++p) {
    column = column * 26 + static_cast<std::uint32_t>(*p - 'A' + 1);
    // Checked after each letter, so the column is refused long before it could overflow; the row
    // loop below does the same per digit.
    if (column > kMaxColumns) return false;
  }
  if (column == 0) return false;
  for (; *p >= '0' && *p <= '9'; ++p) {
    row = row * 10 + static_cast<std::uint32_t>(*p - '0');
    if (row > kMaxRows) return false;
  }
  return *p == '\0';
}

bool parse_row_number(const char* text, std::uint32_t& row) {
  const char* end = text + std::char_traits<char>::length(text);
  const auto result = std::from_chars(text, end, row);
  return result.ec == std::errc() && result.ptr == end && row >= 1 && row <= kMaxRows;
}

std::string cell_reference(std::uint32_t column, std::uint32_t row) {
  std::string letters;
  // Bijective base 26, built from the last letter back: for column 27, (26 % 26) gives 'A', then c
  // = 1 gives 'A', so "AA".
  for (std::uint32_t c = column; c > 0; c = (c - 1) / 26) letters.insert(letters.begin(), char('A' + (c - 1) % 26));
  return letters + std::to_string(row);
}

}  // namespace quorvane::xlsx
