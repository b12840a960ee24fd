#pragma once

#include <cstdint>
#include <string_view>
#include <variant>

namespace quorvane::xlsx {

enum class CellError : std::uint8_t { Div0, NA, Name, Null, Num, Ref, Value, GettingData };

// A number that the workbook formats as a date or a time, held as its serial number.
struct DateTimeSerial {
  double serial = 0;
};
// t="d" cells: the ISO 8601 text as stored.
struct IsoDateTime {
  std::string_view text;
};
struct IsoDuration {
  std::string_view text;
};
// An error value other than the eight above (a newer one such as #SPILL!), as stored.
struct OtherError {
  std::string_view text;
};

// One cell of a sheet as the reader delivers it. Texts point into the reader's buffers and are
// valid only while the row is being visited.
using CellValue = std::variant<std::monostate, std::int64_t, double, std::string_view, bool, DateTimeSerial,
                               IsoDateTime, IsoDuration, CellError, OtherError>;

}  // namespace quorvane::xlsx
