#pragma once
// Points and rectangles of the desktop's coordinate spaces (root, global display space,
// window-system space: see platform/x11/desktop.hpp). A value does not carry its space: the
// name of the variable or the function that makes it says which one it is in.

#include <algorithm>

namespace platform {

struct Point {
  double x = 0;
  double y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

// A rectangle held by its edges, so that edges given by the caller are kept exactly (an edge
// computed as origin + size could differ from the given one in the last bit).
struct Rect {
  double minX = 0;
  double minY = 0;
  double maxX = 0;
  double maxY = 0;

  // The rectangle with corners a and b, in either order.
  static Rect spanning(Point a, Point b) {
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
  }
  // From an origin and a size; a negative width or height extends it left of (above) its origin.
  static Rect fromOriginSize(double x, double y, double width, double height) {
    return spanning({x, y}, {x + width, y + height});
  }

  double width() const { return maxX - minX; }
  double height() const { return maxY - minY; }
  // Half-open: the left and top edges belong to the rectangle, the right and bottom ones do not.
  bool contains(Point p) const { return minX <= p.x && p.x < maxX && minY <= p.y && p.y < maxY; }

  friend bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace platform
