#pragma once
// The watched rectangle and the click line: plain geometry and text, no platform.
// Positions are in global display space (points, origin at the main display's top-left, y down).

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/geometry.hpp"

namespace clickwatch {

// The arguments that convert by the double-argument rule, in order; the others are dropped.
std::vector<double> numbersOf(std::span<char* const> args);

// "rx ry\n" for a press inside the area (half-open: see platform::Rect::contains), relative to
// its top-left corner; nothing outside it. The area is made from the arguments with
// platform::Rect::fromOriginSize: a negative width or height extends it left of (above) its origin.
std::optional<std::string> clickLine(const platform::Rect& area, platform::Point press);

}  // namespace clickwatch
