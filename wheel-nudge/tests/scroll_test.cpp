/*
 * Table-driven checks of the scroll arithmetic, with no display or injector involved. One table
 * feeds pixel amounts through the step conversion and compares button and count. The other feeds
 * points through the root-pixel conversion, and a separate test covers NaN, the one input that
 * yields no pixel.
 */
#include "wheel-nudge/scroll.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>

namespace wheelnudge {
namespace {

struct StepCase {
  std::int32_t pixels;
  unsigned button;
  int count;
};

void PrintTo(const StepCase& c, std::ostream* os) { *os << c.pixels << "px"; }

class WheelStepsTest : public testing::TestWithParam<StepCase> {};

TEST_P(WheelStepsTest, RoundsToWholeSteps) {
  // Button and count are checked separately, so a wrong direction and a wrong amount are reported
  // apart.
  const StepCase c = GetParam();
  const WheelSteps steps = wheelSteps(c.pixels);
  EXPECT_EQ(steps.count, c.count) << c.pixels;
  EXPECT_EQ(steps.button, c.button) << c.pixels;
}

// At the cap, 53030 px would round to 1001 steps ((53030 + 26) / 53) and is cut to 1000; -159 px
// is exactly three steps down.
INSTANTIATE_TEST_SUITE_P(
    Amounts, WheelStepsTest,
    testing::Values(StepCase{0, kWheelUpButton, 0},
                    // any non-zero amount is at least one step, in its own direction
                    StepCase{1, kWheelUpButton, 1}, StepCase{-1, kWheelDownButton, 1},
                    StepCase{-3, kWheelDownButton, 1}, StepCase{15, kWheelUpButton, 1},
                    // nearest step: 79 px is 1.49 steps, 80 px is 1.51
                    StepCase{53, kWheelUpButton, 1}, StepCase{79, kWheelUpButton, 1},
                    StepCase{80, kWheelUpButton, 2}, StepCase{-120, kWheelDownButton, 2},
                    StepCase{120, kWheelUpButton, 2}, StepCase{-159, kWheelDownButton, 3},
                    StepCase{1060, kWheelUpButton, 20},
                    // the cap, also at both ends of the 32-bit range
                    StepCase{53 * 1000, kWheelUpButton, 1000}, StepCase{53 * 1000 + 30, kWheelUpButton, 1000},
                    StepCase{std::numeric_limits<std::int32_t>::max(), kWheelUpButton, 1000},
                    StepCase{std::numeric_limits<std::int32_t>::min(), kWheelDownButton, 1000}));

struct PixelCase {
  double x;
  double y;
  int px;
  int py;
};

void PrintTo(const PixelCase& c, std::ostream* os) { *os << "(" << c.x << ", " << c.y << ")"; }

class RootPixelTest : public testing::TestWithParam<PixelCase> {};

TEST_P(RootPixelTest, HoldsThePoint) {
  const PixelCase c = GetParam();
  const std::optional<Pixel> pixel = rootPixel(c.x, c.y);
  // Stops the case here, since the lines below dereference the optional.
  ASSERT_TRUE(pixel.has_value());
  EXPECT_EQ(pixel->x, c.px);
  EXPECT_EQ(pixel->y, c.py);
}

constexpr double kInf = std::numeric_limits<double>::infinity();

// Negative fractions tell flooring from truncation: -0.5 must give -1 and -1920.25 must give
// -1921, where a plain cast would give 0 and -1920. The large and infinite values pin both ends of
// the 16-bit range.
INSTANTIATE_TEST_SUITE_P(
    Points, RootPixelTest,
    testing::Values(PixelCase{100, 200, 100, 200}, PixelCase{100.99, 200.5, 100, 200},
                    PixelCase{-0.5, -1920.25, -1, -1921}, PixelCase{-0.0, 0.0, 0, 0},
                    PixelCase{1e300, -1e300, 32767, -32768}, PixelCase{40000, -40000.5, 32767, -32768},
                    PixelCase{kInf, -kInf, 32767, -32768}));

// NaN is tried in each coordinate with the other one valid, so checking only one of them would
// fail. Clamping cannot catch it, as every ordered comparison with NaN is false.
TEST(RootPixel, NotANumberIsNowhere) {
  const double nan = std::nan("");
  EXPECT_FALSE(rootPixel(nan, 0).has_value());
  EXPECT_FALSE(rootPixel(0, nan).has_value());
}

}  // namespace
}  // namespace wheelnudge
