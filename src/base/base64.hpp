#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

// Standard base64 with "=" padding and no line breaks.
std::string base64_encode(std::span<const std::uint8_t> bytes);
std::string base64_encode(std::string_view bytes);

// The bytes of canonical base64: the alphabet of base64_encode, padded to a multiple of four
// characters with no more "=" than needed, and unused bits zero. Nothing for anything else,
// whitespace included.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace quorvane
