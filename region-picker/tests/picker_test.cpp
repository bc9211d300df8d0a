/*
 * Plays scripted presses, motions, releases and other events into a Picker and checks the text it
 * ends with: one JSON object for a selection, an empty string for a cancellation. Inputs are in
 * root coordinates, while results count from the top left corner of the main monitor. Most tests
 * go through outcome(), which stops at the first reaction of kind End; the others drive the picker
 * step by step to look at scales or at the selection in between. monitorAt() is tested on its own,
 * without a picker.
 */
#include "region-picker/picker.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace regionpicker {
namespace {

using Kind = Input::Kind;

// Two monitors side by side, the main one on the right: points left of it have negative x.
platform::x11::Desktop twoMonitors() {
  // The main monitor starts at root x 1920, so root x 2020 is reported as 100 and root x 100 as
  // -1820. The order matters too: tests use 0 for the left monitor and 1 for the right one.
  platform::x11::Desktop desktop;
  desktop.monitors.push_back({101, "L", 0, 0, 1920, 1080, false});
  desktop.monitors.push_back({102, "R", 1920, 0, 1920, 1080, true});
  return desktop;
}

Input press(double x, double y, Button button = Button::Left) { return {Kind::Press, {x, y}, button}; }
Input motion(double x, double y) { return {Kind::Motion, {x, y}, Button::Left}; }
// For kinds that carry no position or button: the point is (0, 0) and the button Left only to fill
// the fields.
Input event(Kind kind) { return {kind, {}, Button::Left}; }
Input release(double x, double y, Button button = Button::Left) { return {Kind::Release, {x, y}, button}; }

// Runs the inputs through a fresh picker; the output of the end, or "(running)" when none ended it.
std::string outcome(const std::vector<Input>& inputs, platform::x11::Desktop desktop = twoMonitors()) {
  // A new picker for each call keeps a press in one case from reaching the next.
  Picker picker(std::move(desktop));
  for (const Input& input : inputs) {
    Reaction reaction = picker.handle(input);
    // Inputs after the end are not delivered. An empty output means cancelled, which is why a
    // picker that has not ended needs the separate text "(running)".
    if (reaction.kind == Reaction::Kind::End) return reaction.output;
  }
  return "(running)";
}

TEST(Picker, ResultsAndCancellations) {
  struct Case {
    const char* name;
    std::vector<Input> inputs;
    std::string want;
  };
  // Both sides must be longer than 5: 5 by 300 and 380 by 5 are cancelled, 5.5 by 6 is kept. The
  // size is taken between press and release, so a drag that went far but ends 3 from the press in
  // x is cancelled. A press of another button during the drag neither moves the starting corner
  // nor ends the drag when released.
  const std::vector<Case> cases = {
      {"drag on the main monitor", {press(2020, 100), motion(2100, 200), release(2320, 300)},
       R"({"x":100.0,"y":100.0,"width":300.0,"height":200.0,"scale":1.0})"},
      {"drag up and left", {press(2320, 300), release(2020, 100)},
       R"({"x":100.0,"y":100.0,"width":300.0,"height":200.0,"scale":1.0})"},
      {"drag across monitors", {press(100, 100), motion(1900, 200), motion(2000, 250), release(2000, 300)},
       R"({"x":-1820.0,"y":100.0,"width":1900.0,"height":200.0,"scale":1.0})"},
      {"the release point counts, not the last drag", {press(2020, 100), motion(2500, 700), release(2320, 300)},
       R"({"x":100.0,"y":100.0,"width":300.0,"height":200.0,"scale":1.0})"},
      {"release with no drag in between", {press(2020, 100), release(2030, 110)},
       R"({"x":100.0,"y":100.0,"width":10.0,"height":10.0,"scale":1.0})"},
      {"5.5 by 6", {press(2020, 100), release(2025.5, 106)},
       R"({"x":100.0,"y":100.0,"width":5.5,"height":6.0,"scale":1.0})"},
      {"a plain click", {press(2020, 100), release(2020, 100)}, ""},
      {"5 wide", {press(2020, 100), release(2025, 400)}, ""},
      {"5 high", {press(2020, 100), release(2400, 105)}, ""},
      {"large drag released close to the press", {press(2020, 100), motion(2800, 900), release(2023, 700)}, ""},
      {"escape during a drag", {press(2020, 100), motion(2800, 900), event(Kind::Escape)}, ""},
      {"right button during a drag", {press(2020, 100), motion(2800, 900), press(2800, 900, Button::Right)}, ""},
      {"right button first", {press(10, 10, Button::Right)}, ""},
      {"screens changed", {press(2020, 100), event(Kind::ScreensChanged)}, ""},
      {"input unreachable", {press(2020, 100), event(Kind::Unreachable)}, ""},
      {"release without a press", {release(2020, 100)}, ""},
      {"other keys and buttons change nothing",
       {event(Kind::OtherKey), press(2020, 100), event(Kind::OtherKey), press(50, 50, Button::Other),
        release(60, 60, Button::Other), release(2320, 300)},
       R"({"x":100.0,"y":100.0,"width":300.0,"height":200.0,"scale":1.0})"},
      {"motion before the press is not a drag", {motion(10, 10), event(Kind::OtherKey)}, "(running)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcome(c.inputs), c.want) << c.name;
  }
}

TEST(Picker, MonitorAboveTheMainOneGivesNegativeY) {
  platform::x11::Desktop desktop;
  desktop.monitors.push_back({1, "top", 0, 0, 1280, 720, false});
  desktop.monitors.push_back({2, "main", 0, 720, 1920, 1080, true});
  // The main monitor's top is at root y 720, so a press at y 20 gives 20 - 720 = -700. Its left
  // edge is at root x 0, so x stays 10.
  EXPECT_EQ(outcome({press(10, 20), release(110, 220)}, desktop),
            R"({"x":10.0,"y":-700.0,"width":100.0,"height":200.0,"scale":1.0})");
}

// Monitors of different scales (Wayland outputs): the scale is the one of the monitor pressed on,
// also when the drag ends on another.
TEST(Picker, ScaleOfTheMonitorPressedOn) {
  struct Case {
    const char* name;
    std::vector<Input> inputs;
    const char* want;
  };
  const Case cases[] = {
      {"on the scale-2 monitor", {press(100, 100), release(400, 300)},
       R"({"x":-1820.0,"y":100.0,"width":300.0,"height":200.0,"scale":2.0})"},
      {"on the scale-1.5 monitor, released on the other", {press(2000, 100), release(1800, 300)},
       R"({"x":-120.0,"y":100.0,"width":200.0,"height":200.0,"scale":1.5})"},
  };
  for (const Case& c : cases) {
    // Scales go by position in the monitor list: 2.0 for the left one, 1.5 for the right. The loop
    // below repeats the one in outcome(), which builds its picker without scales. Coordinates are
    // not multiplied: 100 to 400 stays 300 wide at scale 2.
    Picker picker(twoMonitors(), std::vector<double>{2.0, 1.5});
    std::string got = "(running)";
    for (const Input& input : c.inputs) {
      Reaction reaction = picker.handle(input);
      if (reaction.kind == Reaction::Kind::End) {
        got = reaction.output;
        break;
      }
    }
    EXPECT_EQ(got, c.want) << c.name;
  }
}

TEST(Picker, ResultNumbersReadBackExactly) {
  // Values whose shortest exact text is long: each member must read back as the same double.
  const double ax = 2020.1, ay = 100.3, rx = 2320.7, ry = 300.9;
  const std::string out = outcome({press(ax, ay), release(rx, ry)});
  // The expected y and height are worked out by measuring up from the bottom of the 1080 high main
  // monitor and then turning back. In doubles, 1080 - (1080 - y) need not give y again, so a
  // shorter formula here could miss the exact comparison by a last digit.
  const double wsAy = 1080 - ay, wsRy = 1080 - ry;
  const double height = std::fabs(wsAy - wsRy);
  const std::vector<std::pair<std::string, double>> want = {
      {"x", ax - 1920}, {"y", 1080 - (std::min(wsAy, wsRy) + height)}, {"width", rx - ax},
      {"height", height}, {"scale", 1.0}};
  for (const auto& [key, value] : want) {
    const std::size_t at = out.find("\"" + key + "\":");
    // Stops before a missing key's npos is used as an offset below.
    ASSERT_NE(at, std::string::npos) << key << " in " << out;
    // Skips the key, its two quotes and the colon, hence size + 3: 4 characters for "x". strtod()
    // stops by itself at the comma or brace after the number.
    EXPECT_EQ(std::strtod(out.c_str() + at + key.size() + 3, nullptr), value) << key << " in " << out;
  }
  // The output has to stay a single line with no spaces in it.
  EXPECT_EQ(out.find_first_of(" \n"), std::string::npos);
}

TEST(Picker, SelectionAsEachMonitorShowsIt) {
  const platform::x11::Desktop desktop = twoMonitors();
  Picker picker(desktop);
  // Before a press there is no selection at all; after one there is a selection of zero size,
  // which is not the same.
  EXPECT_FALSE(picker.selectionOn(desktop.monitors[0]).has_value());
  EXPECT_EQ(picker.handle(press(1800, 100)).kind, Reaction::Kind::Redraw);
  // A Rect holds left, top, right and bottom, counted from the given monitor's own corner: 1800 -
  // 1920 = -120. The parentheses around it keep the macro from splitting its arguments at the
  // commas inside the braces.
  EXPECT_EQ(picker.selectionOn(desktop.monitors[1]), (platform::Rect{-120, 100, -120, 100}));
  EXPECT_EQ(picker.handle(motion(2000, 50)).kind, Reaction::Kind::Redraw);
  // The rectangle is not cut to the monitor: its right edge, 2000, lies past the left monitor's
  // 1920, and on the right monitor the same selection runs from -120 to 80. The motion went
  // upwards, so top and bottom are put in order, 50 before 100.
  EXPECT_EQ(picker.selectionOn(desktop.monitors[0]), (platform::Rect{1800, 50, 2000, 100}));
  EXPECT_EQ(picker.selectionOn(desktop.monitors[1]), (platform::Rect{-120, 50, 80, 100}));
}

TEST(Picker, MonitorUnderThePointer) {
  const platform::x11::Desktop desktop = twoMonitors();
  // Right and bottom edges belong to the next monitor or to none: x 1919 is on the first, 1920 on
  // the second, 3840 on neither. An empty optional stands for no monitor, since 0 is a valid
  // index.
  const std::vector<std::pair<platform::Point, std::optional<std::size_t>>> cases = {
      {{0, 0}, 0},     {{1919, 1079}, 0}, {{1920, 0}, 1}, {{3839, 1079}, 1},
      {{3840, 10}, {}}, {{10, 1080}, {}},  {{-1, 10}, {}},
  };
  for (const auto& [root, want] : cases) {
    EXPECT_EQ(monitorAt(desktop, root), want) << root.x << "," << root.y;
  }
}

}  // namespace
}  // namespace regionpicker
