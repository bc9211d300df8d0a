#pragma once
// How one scroll of a number of pixels becomes X wheel steps, and where on the root window it
// lands. Plain arithmetic: no display is needed.

#include <cstdint>
#include <optional>

namespace wheelnudge {

// Pixels that one wheel step (one click of button 4 or 5) scrolls. X has no pixel-exact wheel for
// a synthetic client to drive, so the amount is sent as whole steps and each toolkit scrolls its
// own distance per step: Chromium moves 53 px, Firefox three lines (about 57 px at its default
// font), Qt three lines of 20 px (60 px), and GTK3 the cube root of the page squared (53 px for a
// 390 px view, 100 px for a 1000 px one). 53 is the low end of that range, so a scroll never
// overshoots the asked amount by much in the common toolkits.
inline constexpr std::int64_t kPixelsPerStep = 53;

// The most steps one run sends: 1000 steps are about 53000 pixels, dozens of screen heights, far
// beyond any real scroll, and still posted and delivered in a moment. Without a cap, -2147483648
// pixels would be 40 million clicks, a run of minutes flooding the window under the point.
inline constexpr std::int64_t kMaxSteps = 1000;

// X pointer buttons of the vertical wheel.
inline constexpr unsigned kWheelUpButton = 4;
inline constexpr unsigned kWheelDownButton = 5;

struct WheelSteps {
  unsigned button = kWheelUpButton;  // 4: up (content moves down), 5: down
  int count = 0;                     // 0 only for a zero amount
};

// The steps for `pixels` (positive: up). The count is |pixels| / kPixelsPerStep rounded to the
// nearest whole step (kPixelsPerStep is odd, so there are no halves), at least one for any
// non-zero amount and at most kMaxSteps.
WheelSteps wheelSteps(std::int32_t pixels);

struct Pixel {
  int x = 0;
  int y = 0;
};

// The root-window pixel that holds the point (rx, ry) of root coordinates: each coordinate rounded
// down (the pixel (100, 200) covers [100, 101) x [200, 201)), then clamped to the 16-bit range of
// the X protocol, so a point far outside the screen moves the pointer to the edge as the server
// confines it, instead of wrapping round. Infinities clamp the same way. nullopt for NaN: such a
// point is nowhere.
std::optional<Pixel> rootPixel(double rx, double ry);

}  // namespace wheelnudge
