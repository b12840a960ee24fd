#pragma once

#include <cstddef>
#include <string>

namespace quorvane::xlsx {

// Spreadsheet texts write characters that XML cannot carry (control characters, for one) as
// _xHHHH_; this turns those escapes from `from` to the end of `text` back into UTF-8 in place.
void decode_escapes(std::string& text, std::size_t from = 0);

}  // namespace quorvane::xlsx
