#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvane {

// The length in bytes of the White_Space character that starts at `pos`, or 0 when the text there
// is not one. Only well-formed UTF-8 counts: a stray or truncated sequence is ordinary text, so a
// lone 0x85 or 0xA0 byte separates nothing.
std::size_t whitespace_length_at(std::string_view text, std::size_t pos);

// The length in bytes of the character that starts at `pos`: its UTF-8 sequence when well formed,
// otherwise 1, so that a walk over invalid bytes still advances and never reads past the end.
std::size_t utf8_unit_length_at(std::string_view text, std::size_t pos);

// `text` with every byte that is not part of a well-formed sequence replaced by U+FFFD, so that it
// can be written into a JSON reply; well-formed text comes back unchanged.
std::string with_invalid_utf8_replaced(std::string_view text);

}  // namespace quorvane
