/*
 * Checks the edge arithmetic of Rect: rectangles built from an origin and a size of either sign,
 * or from two corners, and which points count as inside.
 */
#include "platform/geometry.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace platform {
namespace {

// A negative size extends left or up from the origin: x 100 with width -50 gives edges 50 and 100.
// The comparison is exact, so the expected sums are written as additions.
TEST(Rect, FromOriginSizeKeepsTheEdgesEitherWayRound) {
  struct Case {
    double x, y, width, height;
    Rect edges;
  };
  const Case cases[] = {
      {100, 200, 50, 30, {100, 200, 150, 230}},
      {100, 200, -50, -30, {50, 170, 100, 200}},
      {100, 200, 50, -30, {100, 170, 150, 200}},
      {-1920, -300, 1920, 600, {-1920, -300, 0, 300}},
      {0.1, 0.2, 0.2, 0.1, {0.1, 0.2, 0.1 + 0.2, 0.2 + 0.1}},  // edges as added, not rounded
      {5, 5, 0, 0, {5, 5, 5, 5}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Rect::fromOriginSize(c.x, c.y, c.width, c.height), c.edges);
    EXPECT_EQ(Rect::spanning({c.x + c.width, c.y + c.height}, {c.x, c.y}), c.edges);
  }
}

TEST(Rect, ContainsIsHalfOpen) {
  const Rect r = Rect::fromOriginSize(10, 20, 30, 40);
  EXPECT_EQ(r.width(), 30);
  EXPECT_EQ(r.height(), 40);
  struct Case {
    Point p;
    bool inside;
  };
  // The left and top edges belong to the rectangle, the right and bottom ones do not; a NaN
  // coordinate is never inside.
  const Case cases[] = {
      {{10, 20}, true},      {{39.9, 59.9}, true}, {{40, 30}, false},
      {{20, 60}, false},     {{9.99, 30}, false},  {{20, 19.99}, false},
      {{std::nan(""), 30}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(r.contains(c.p), c.inside) << c.p.x << ',' << c.p.y;
  EXPECT_FALSE(Rect::fromOriginSize(5, 5, 0, 10).contains({5, 6}));  // an empty rectangle
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_TRUE(Rect::fromOriginSize(0, 0, inf, 1).contains({1e300, 0}));
}

}  // namespace
}  // namespace platform
