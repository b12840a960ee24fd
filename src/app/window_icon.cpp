#include "app/window_icon.hpp"

namespace quorvane {

namespace {

// A rounded indigo tile with a light ring and a short tail: the letter of the product's name.
constexpr std::array<std::uint8_t, kWindowIconSize * kWindowIconSize * 4> draw_icon() {
  std::array<std::uint8_t, kWindowIconSize * kWindowIconSize * 4> px{};
  constexpr int n = kWindowIconSize;
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      // Twice the distance from the centre, in half pixels, avoids fractions.
      const int dx = 2 * x + 1 - n, dy = 2 * y + 1 - n;
      const int d2 = dx * dx + dy * dy;
      // Rounded corners: outside a radius-6 quarter circle at each corner is transparent.
      const int cx = x < 6 ? 6 - x : (x > n - 7 ? x - (n - 7) : 0);
      const int cy = y < 6 ? 6 - y : (y > n - 7 ? y - (n - 7) : 0);
      const bool inside_tile = cx * cx + cy * cy <= 36;
      const bool ring = d2 >= 14 * 14 && d2 <= 22 * 22;
      const bool tail = x >= 18 && x <= 25 && y >= 18 && y <= 25 && (x - y) >= -2 && (x - y) <= 2;
      std::uint8_t* p = &px[static_cast<std::size_t>((y * n + x) * 4)];
      if (!inside_tile) {
        p[0] = p[1] = p[2] = p[3] = 0;
      } else if (ring || tail) {
        p[0] = 0xf4, p[1] = 0xf1, p[2] = 0xff, p[3] = 0xff;
      } else {
        p[0] = 0x4b, p[1] = 0x3f, p[2] = 0xc9, p[3] = 0xff;
      }
    }
  }
  return px;
}

}  // namespace

constinit const std::array<std::uint8_t, kWindowIconSize * kWindowIconSize * 4> kWindowIconRgba = draw_icon();

}  // namespace quorvane
