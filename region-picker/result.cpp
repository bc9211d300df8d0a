/*
 * Turns two opposite corners, in either order, into the JSON text of a rectangle, or nothing when
 * it is too small or cannot be written.
 */
#include "region-picker/result.hpp"

#include <cmath>

#include "common/json_text.hpp"

namespace regionpicker {

namespace {

constexpr double kMinSide = 5.0;

}  // namespace

std::optional<std::string> selectionResult(platform::Point anchor, platform::Point release,
                                           double desktopTop, double scale) {
  const double minX = std::min(anchor.x, release.x);
  const double minY = std::min(anchor.y, release.y);
  const double width = std::fabs(anchor.x - release.x);
  const double height = std::fabs(anchor.y - release.y);
  // Written as a negation so that a NaN side is refused too; a side of exactly 5 is also refused.
  if (!(width > kMinSide && height > kMinSide)) return std::nullopt;
  // The y written counts from desktopTop back to the rectangle's larger y: with desktopTop 1080,
  // minY 100 and height 200 it is 780.
  std::string text;
  // JSON has no text for infinities or NaN: such a result cannot be written.
  if (!common::appendNumberObject(text, {{"x", minX},
                                         {"y", desktopTop - (minY + height)},
                                         {"width", width},
                                         {"height", height},
                                         {"scale", scale}})) {
    return std::nullopt;
  }
  return text;
}

}  // namespace regionpicker
