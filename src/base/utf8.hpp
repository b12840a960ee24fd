#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace quorvane {

// One character of UTF-8 text as strict decoding sees it (no overlong forms, no surrogates,
// nothing above U+10FFFF).
struct Utf8Char {
  char32_t code_point = 0;
  std::size_t length = 0;      // bytes of the well-formed sequence; 0 when the bytes are not one
  std::size_t ill_formed = 0;  // when not: bytes of the maximal ill-formed prefix (at least 1)
};
// The character that starts at `pos` (`pos` < text.size()).
Utf8Char utf8_char_at(std::string_view text, std::size_t pos);

bool is_valid_utf8(std::string_view bytes);
// Each maximal ill-formed subsequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);
// A path written as text for a message or a record: its bytes, those that are not UTF-8 as U+FFFD.
std::string path_text(const std::filesystem::path& path);

}  // namespace quorvane
