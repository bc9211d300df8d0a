#include "platform/x11/desktop.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>

#include <string>
#include <vector>

namespace platform::x11 {
namespace {

Monitor monitor(const char* name, int x, int y, int w, int h, bool primary = false) {
  return Monitor{0, name, x, y, w, h, primary};
}

TEST(X11DesktopMain, PrimaryWinsWherever) {
  struct Case {
    std::vector<Monitor> monitors;
    std::string main;
  };
  const Case cases[] = {
      {{monitor("A", 0, 0, 1920, 1080)}, "A"},
      {{monitor("A", 0, 0, 1920, 1080), monitor("B", 1920, 0, 1920, 1080)}, "A"},
      {{monitor("A", 0, 0, 1920, 1080), monitor("B", 1920, 0, 1920, 1080, true)}, "B"},
      {{monitor("A", 0, 0, 800, 600), monitor("B", 800, 0, 800, 600),
        monitor("C", 0, 600, 800, 600, true)},
       "C"},
  };
  for (const Case& c : cases) {
    Desktop desktop{c.monitors};
    EXPECT_EQ(desktop.main().name, c.main);
  }
}

TEST(X11DesktopMain, TopIsTheMainHeightNotTheTallest) {
  Desktop desktop{{monitor("tall", 0, 0, 1080, 1920), monitor("main", 1080, 500, 1920, 1080, true)}};
  EXPECT_EQ(desktop.desktopTop(), 1080);
}

// One layout per case; each point is checked in all four directions and both ways round.
struct Conversion {
  const char* layout;
  std::vector<Monitor> monitors;
  Point root;
  Point global;
  Point windowSystem;
};

void PrintTo(const Conversion& c, std::ostream* os) { *os << c.layout; }

class X11DesktopConversion : public testing::TestWithParam<Conversion> {};

TEST_P(X11DesktopConversion, AgreesBothWays) {
  const Conversion& c = GetParam();
  Desktop desktop{c.monitors};
  const Point g = desktop.rootToGlobal(c.root);
  EXPECT_DOUBLE_EQ(g.x, c.global.x);
  EXPECT_DOUBLE_EQ(g.y, c.global.y);
  const Point w = desktop.rootToWindowSystem(c.root);
  EXPECT_DOUBLE_EQ(w.x, c.windowSystem.x);
  EXPECT_DOUBLE_EQ(w.y, c.windowSystem.y);
  const Point fromGlobal = desktop.globalToRoot(c.global);
  EXPECT_DOUBLE_EQ(fromGlobal.x, c.root.x);
  EXPECT_DOUBLE_EQ(fromGlobal.y, c.root.y);
  const Point fromWindowSystem = desktop.windowSystemToRoot(c.windowSystem);
  EXPECT_DOUBLE_EQ(fromWindowSystem.x, c.root.x);
  EXPECT_DOUBLE_EQ(fromWindowSystem.y, c.root.y);
  // The link between the two global spaces: a point's window-system y is the
  // main display's height minus its global y.
  EXPECT_DOUBLE_EQ(w.y, desktop.desktopTop() - g.y);
}

const std::vector<Monitor> single = {monitor("only", 0, 0, 1920, 1080)};
// Main on the right (primary, but listed second); the other one lies left of it.
const std::vector<Monitor> leftOfMain = {monitor("L", 0, 0, 1920, 1080),
                                         monitor("R", 1920, 0, 1920, 1080, true)};
// A taller monitor above and to the left of the main one; no primary, the first one is main.
const std::vector<Monitor> aboveMainNoPrimary = {monitor("main", 1280, 1440, 1920, 1080),
                                                 monitor("up", 0, 0, 2560, 1440)};
// Main lower than its neighbour's top edge, offset on both axes.
const std::vector<Monitor> offsetMain = {monitor("side", 0, 0, 1200, 1920),
                                         monitor("main", 1200, 400, 2560, 1440, true)};

INSTANTIATE_TEST_SUITE_P(
    Layouts, X11DesktopConversion,
    testing::Values(
        Conversion{"single origin", single, {0, 0}, {0, 0}, {0, 1080}},
        Conversion{"single bottom-right pixel", single, {1919, 1079}, {1919, 1079}, {1919, 1}},
        Conversion{"single fractional", single, {110.5, 220.25}, {110.5, 220.25}, {110.5, 859.75}},
        Conversion{"left of main, main origin", leftOfMain, {1920, 0}, {0, 0}, {0, 1080}},
        Conversion{"left of main, point on the left one", leftOfMain, {100, 50}, {-1820, 50},
                   {-1820, 1030}},
        Conversion{"left of main, root origin", leftOfMain, {0, 0}, {-1920, 0}, {-1920, 1080}},
        Conversion{"above main, point on the upper one", aboveMainNoPrimary, {10, 20},
                   {-1270, -1420}, {-1270, 2500}},
        Conversion{"above main, main bottom edge", aboveMainNoPrimary, {1280, 2520}, {0, 1080},
                   {0, 0}},
        Conversion{"offset main, side monitor top", offsetMain, {600, 0}, {-600, -400},
                   {-600, 1840}},
        Conversion{"offset main, inside main", offsetMain, {1300.5, 500}, {100.5, 100},
                   {100.5, 1340}}),
    [](const testing::TestParamInfo<Conversion>& info) {
      std::string name;
      for (const char* p = info.param.layout; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return name;
    });

}  // namespace
}  // namespace platform::x11
