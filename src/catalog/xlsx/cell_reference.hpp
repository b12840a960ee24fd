#pragma once

#include <cstdint>
#include <string>

namespace quorvane::xlsx {

inline constexpr std::uint32_t kMaxRows = 1u << 20;
inline constexpr std::uint32_t kMaxColumns = 1u << 14;

// "B3" into column 2, row 3; a reference without its row ("B") leaves the row at 0. False for
// anything else and for places beyond the sheet's largest.
bool parse_reference(const char* text, std::uint32_t& column, std::uint32_t& row);

// A row's number as a row element states it: 1 to kMaxRows, digits only.
bool parse_row_number(const char* text, std::uint32_t& row);

// Column 27, row 4 as "AA4".
std::string cell_reference(std::uint32_t column, std::uint32_t row);

}  // namespace quorvane::xlsx
