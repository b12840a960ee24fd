#include "app/window_icon.hpp"

namespace quorvane {

// The same picture as the packaged icons (packaging/icons), so the window and the desktop entry match.
constinit const std::array<std::uint8_t, kWindowIconSize * kWindowIconSize * 4> kWindowIconRgba = {
#include "window_icon_pixels.inc"
};

}  // namespace quorvane
