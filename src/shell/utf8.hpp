#pragma once

#include <string>
#include <string_view>

namespace quorvane {

bool is_valid_utf8(std::string_view bytes);
// Each maximal ill-formed subsequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace quorvane
