#pragma once

#include <array>
#include <cstdint>

namespace quorvane {

inline constexpr int kWindowIconSize = 32;

// The default window icon: 32 × 32 raw RGBA pixels (4,096 bytes) computed when the program is
// compiled and stored in its read-only data.
extern const std::array<std::uint8_t, kWindowIconSize * kWindowIconSize * 4> kWindowIconRgba;

}  // namespace quorvane
