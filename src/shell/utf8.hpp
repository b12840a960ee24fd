#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace quorvane {

bool is_valid_utf8(std::string_view bytes);
// Each maximal ill-formed subsequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);
// A path written as text for a message or a record: its bytes, those that are not UTF-8 as U+FFFD.
std::string path_text(const std::filesystem::path& path);

}  // namespace quorvane
