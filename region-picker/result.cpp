#include "region-picker/result.hpp"

#include <cmath>

#include "common/number_text.hpp"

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
  if (!(width > kMinSide && height > kMinSide)) return std::nullopt;
  const double values[] = {minX, desktopTop - (minY + height), width, height, scale};
  // JSON has no text for infinities or NaN: such a result cannot be written.
  for (double v : values) {
    if (!std::isfinite(v)) return std::nullopt;
  }
  return "{\"x\":" + common::shortestDecimal(values[0]) +
         ",\"y\":" + common::shortestDecimal(values[1]) +
         ",\"width\":" + common::shortestDecimal(values[2]) +
         ",\"height\":" + common::shortestDecimal(values[3]) +
         ",\"scale\":" + common::shortestDecimal(values[4]) + "}";
}

}  // namespace regionpicker
