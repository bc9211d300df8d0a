/*
 * Integer rounding turns a signed pixel amount into a button and a capped count; a point becomes
 * floored 16-bit coordinates.
 */
#include "wheel-nudge/scroll.hpp"

#include <algorithm>
#include <cmath>

namespace wheelnudge {

WheelSteps wheelSteps(std::int32_t pixels) {
  WheelSteps steps;
  steps.button = pixels < 0 ? kWheelDownButton : kWheelUpButton;
  if (pixels == 0) return steps;
  // Widened before negating: 2147483648 does not fit in 32 bits.
  const std::int64_t magnitude = pixels < 0 ? -static_cast<std::int64_t>(pixels) : pixels;
  // Adding 26 rounds to nearest: 105 / 53 = 1 for 79 px, 106 / 53 = 2 for 80 px.
  const std::int64_t nearest = (magnitude + kPixelsPerStep / 2) / kPixelsPerStep;
  steps.count = static_cast<int>(std::clamp<std::int64_t>(nearest, 1, kMaxSteps));
  return steps;
}

std::optional<Pixel> rootPixel(double rx, double ry) {
  if (std::isnan(rx) || std::isnan(ry)) return std::nullopt;
  const auto toProtocol = [](double v) {
    // Clamped before the cast, since converting an out-of-range double to int is undefined.
    return static_cast<int>(std::clamp(std::floor(v), -32768.0, 32767.0));
  };
  return Pixel{toProtocol(rx), toProtocol(ry)};
}

}  // namespace wheelnudge
