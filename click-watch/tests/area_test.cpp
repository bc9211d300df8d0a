#include "click-watch/area.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace clickwatch {
namespace {

std::vector<double> numbers(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  return numbersOf(argv);
}

TEST(ClickWatchArguments, NonNumbersAreDroppedWhereverTheyStand) {
  struct Case {
    std::vector<std::string> args;
    std::vector<double> values;
  };
  const Case cases[] = {
      {{}, {}},
      {{"10", "abc", "20", "30", "40"}, {10, 20, 30, 40}},
      {{" 10", "20", "30", "40", "50"}, {20, 30, 40, 50}},
      {{"10px", "1,5", "", "10 ", "+7", "-3.5", ".5", "5."}, {7, -3.5, 0.5, 5}},
      {{"1e3", "0x1p4"}, {1000, 16}},
      {{"1", "2", "3"}, {1, 2, 3}},
      {{"1", "2", "3", "4", "5"}, {1, 2, 3, 4, 5}},
  };
  for (const Case& c : cases) EXPECT_EQ(numbers(c.args), c.values);
}

TEST(ClickWatchArguments, InfinityAndNanAreNumbers) {
  const std::vector<double> v = numbers({"inf", "NaN", "-Infinity", "nan(abc_1)"});
  ASSERT_EQ(v.size(), 4u);
  EXPECT_TRUE(std::isinf(v[0]) && v[0] > 0);
  EXPECT_TRUE(std::isnan(v[1]));
  EXPECT_TRUE(std::isinf(v[2]) && v[2] < 0);
  EXPECT_TRUE(std::isnan(v[3]));
}

struct Press {
  double x, y, width, height;  // the rectangle as given
  platform::Point at;
  std::optional<std::string> line;
};

TEST(ClickWatchLine, HalfOpenNormalisedRectangle) {
  const std::optional<std::string> none;
  const Press cases[] = {
      {100, 200, 50, 50, {110.5, 220}, "10.5 20.0\n"},
      {100, 200, 50, 50, {100, 200}, "0.0 0.0\n"},
      {100, 200, 50, 50, {149.75, 249.5}, "49.75 49.5\n"},
      {100, 200, 50, 50, {150, 220}, none},   // right edge
      {100, 200, 50, 50, {120, 250}, none},   // bottom edge
      {100, 200, 50, 50, {99.5, 220}, none},  // left of it
      {100, 200, 50, 50, {120, 199}, none},   // above it
      {100, 100, -50, -50, {60, 70}, "10.0 20.0\n"},
      {100, 100, -50, -50, {50, 50}, "0.0 0.0\n"},
      {100, 100, -50, -50, {100, 70}, none},  // the origin's edge is now the open one
      {100, 100, -50, -50, {60, 100}, none},
      {100, 100, 50, -50, {100, 50}, "0.0 0.0\n"},
      {100, 100, 0, 50, {100, 120}, none},  // width 0
      {100, 100, 50, 0, {120, 100}, none},  // height 0
      // Monitors left of and above the main one give negative positions.
      {-1920, -300, 1920, 600, {-1820, -250}, "100.0 50.0\n"},
      {-1920, -300, 1920, 600, {0, 0}, none},
      {-0.5, -0.5, 1, 1, {-0.25, 0.25}, "0.25 0.75\n"},
      {0.1, 0.2, 10, 10, {0.3, 0.4}, "0.19999999999999998 0.2\n"},
      {0, 0, std::numeric_limits<double>::infinity(), 100, {3e6, 1}, "3000000.0 1.0\n"},
      {std::nan(""), 0, 100, 100, {10, 10}, none},
  };
  for (const Press& c : cases) {
    SCOPED_TRACE(testing::Message() << "rect " << c.x << ',' << c.y << ',' << c.width << ','
                                    << c.height << " press " << c.at.x << ',' << c.at.y);
    const platform::Rect area = platform::Rect::fromOriginSize(c.x, c.y, c.width, c.height);
    EXPECT_EQ(clickLine(area, c.at), c.line);
  }
}

}  // namespace
}  // namespace clickwatch
