#pragma once

#include <cstddef>

namespace quorvane::xlsx {

// Spreadsheet texts write characters that XML cannot carry (control characters, for one) as
// _xHHHH_; this turns those escapes from `from` to the end of the `size` bytes at `text` back into
// UTF-8 in place, and gives the text's new length.
std::size_t decode_escapes(char* text, std::size_t size, std::size_t from = 0);

}  // namespace quorvane::xlsx
