#pragma once
// The watched rectangle and the click line: plain geometry and text, no platform.

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace clickwatch {

// A position in global display space (points, origin at the main display's top-left, y down).
struct Point {
  double x = 0;
  double y = 0;
};

// The rectangle after normalisation: it covers minX <= x < maxX and minY <= y < maxY.
struct Area {
  double minX = 0;
  double minY = 0;
  double maxX = 0;
  double maxY = 0;
};

// The arguments that convert by the double-argument rule, in order; the others are dropped.
std::vector<double> numbersOf(std::span<char* const> args);

// A negative width or height extends the rectangle left of (above) its origin.
Area normalise(double x, double y, double width, double height);

// Half-open: the left and top edges belong to the area, the right and bottom ones do not.
bool contains(const Area& area, Point p);

// "rx ry\n" for a press inside the area, relative to its top-left corner; nothing outside it.
std::optional<std::string> clickLine(const Area& area, Point press);

}  // namespace clickwatch
