#pragma once
// The selection result: one compact JSON object in global display space.

#include <optional>
#include <string>

#include "platform/geometry.hpp"

namespace regionpicker {

// The result for a press at `anchor` and a release at `release` (window-system space), or
// nullopt when the rectangle is 5 points or less wide or high. `desktopTop` is the main
// display's height; `scale` the device pixels per point of the screen pressed on.
// {"x":..,"y":..,"width":..,"height":..,"scale":..}, no blanks, no newline; every number reads
// back as the same double.
std::optional<std::string> selectionResult(platform::Point anchor, platform::Point release,
                                           double desktopTop, double scale);

}  // namespace regionpicker
