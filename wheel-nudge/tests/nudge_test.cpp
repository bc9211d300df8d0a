/*
 * Runs the command-line logic against a fake injector, so no display is needed and no event is
 * posted. The fake logs each call by name and keeps the arguments of the last post, while two
 * switches choose its answers. Single tests cover the early exits and their order; a parameterized
 * table then covers argument conversion through to the wheel steps that reach the injector.
 */
#include "wheel-nudge/nudge.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace wheelnudge {
namespace {

// Records what the run asks of the window system.
class FakeInjector : public ScrollInjector {
 public:
  bool permitted = true;
  bool postWorks = true;
  // Call names in order, so one comparison checks both which calls were made and their sequence.
  std::vector<std::string> calls;
  double x = 0, y = 0;
  WheelSteps steps;

  bool mayPost() override {
    calls.push_back("mayPost");
    return permitted;
  }
  bool post(double px, double py, WheelSteps s) override {
    calls.push_back("post");
    x = px;
    y = py;
    steps = s;
    return postWorks;
  }
};

Outcome runWith(std::vector<const char*> args, FakeInjector& injector) {
  // run() counts the program name, so two arguments here make a span of three, still below the
  // four it needs. The vector is a by-value copy; the caller's list stays unchanged.
  args.insert(args.begin(), "wheel-nudge");
  return run(args, injector);
}

// Sizes are in bytes, not characters: the creation message has 32 Cyrillic letters of two UTF-8
// bytes each plus six ASCII characters, 70 in all.
TEST(Nudge, MessagesAreTheExactBytes) {
  EXPECT_EQ(kPermissionMessage.size(), 190u);
  EXPECT_EQ(kCreationFailedMessage.size(), 70u);
  EXPECT_EQ(kUsageMessage, "usage: wheel-nudge <x> <y> <pixels>\n");
}

TEST(Nudge, ShortCommandLineIsUsageBeforeAnyPermissionCheck) {
  for (const std::vector<const char*>& args :
       {std::vector<const char*>{}, {"100"}, {"100", "200"}}) {
    FakeInjector injector;
    // With permission refused, a check made too early would show as status 2 instead of 1.
    injector.permitted = false;
    const Outcome outcome = runWith(args, injector);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.message, kUsageMessage);
    EXPECT_TRUE(injector.calls.empty());
  }
}

TEST(Nudge, NotPermittedEvenWithMalformedArguments) {
  FakeInjector injector;
  injector.permitted = false;
  // Malformed values take their fallbacks, so the run still reaches the permission question; the
  // refusal then ends it before post.
  const Outcome outcome = runWith({"abc", "", "1.5"}, injector);
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.message, kPermissionMessage);
  EXPECT_EQ(injector.calls, std::vector<std::string>{"mayPost"});
}

TEST(Nudge, FailedPostIsCreationFailure) {
  FakeInjector injector;
  injector.postWorks = false;
  const Outcome outcome = runWith({"100", "200", "-120"}, injector);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.message, kCreationFailedMessage);
  EXPECT_EQ(injector.calls, (std::vector<std::string>{"mayPost", "post"}));
}

struct ArgCase {
  std::vector<const char*> args;
  double x;
  double y;
  unsigned button;
  int count;
};

// GoogleTest finds this by argument-dependent lookup and prints it as the case's parameter value;
// brackets keep empty and space-led arguments visible.
void PrintTo(const ArgCase& c, std::ostream* os) {
  for (const char* arg : c.args) *os << "[" << arg << "]";
}

class NudgeArgsTest : public testing::TestWithParam<ArgCase> {};

TEST_P(NudgeArgsTest, ConvertsWithFallbacks) {
  const ArgCase& c = GetParam();
  FakeInjector injector;
  const Outcome outcome = runWith(c.args, injector);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_TRUE(outcome.message.empty());
  // Fatal on mismatch, because the fields compared below are filled in only by post().
  ASSERT_EQ(injector.calls, (std::vector<std::string>{"mayPost", "post"}));
  EXPECT_EQ(injector.x, c.x);
  EXPECT_EQ(injector.y, c.y);
  // A rejected amount falls back to -3, seen as one step of button 5. So 2147483648, one past the
  // 32-bit maximum, gives one step down, while -2147483648 fits and reaches the cap of 1000.
  EXPECT_EQ(injector.steps.count, c.count);
  EXPECT_EQ(injector.steps.button, c.button);
}

// -3 px (the fallback) is one step down.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, NudgeArgsTest,
    testing::Values(ArgCase{{"100", "200", "-120", "extra"}, 100, 200, 5, 2},
                    ArgCase{{"abc", "200", "10"}, 0, 200, 4, 1},
                    ArgCase{{"100", "abc", "10"}, 100, 0, 4, 1},
                    ArgCase{{"100", "200", "1.5"}, 100, 200, 5, 1},
                    ArgCase{{"100", "200", "10px"}, 100, 200, 5, 1},
                    ArgCase{{"100", "200", ""}, 100, 200, 5, 1},
                    ArgCase{{"100", "200", "+"}, 100, 200, 5, 1},
                    ArgCase{{"100", "200", "-"}, 100, 200, 5, 1},
                    ArgCase{{"100", "200", "2147483648"}, 100, 200, 5, 1},
                    ArgCase{{"100", "200", "-2147483648"}, 100, 200, 5, 1000},
                    ArgCase{{"100", "200", "+15"}, 100, 200, 4, 1},
                    ArgCase{{"100", "200", "000106"}, 100, 200, 4, 2},
                    ArgCase{{"100", "200", "0"}, 100, 200, 4, 0},
                    ArgCase{{"-1920.5", "0x10", "-53"}, -1920.5, 16, 5, 1},
                    ArgCase{{" 1", "1e3", "53"}, 0, 1000, 4, 1}));

}  // namespace
}  // namespace wheelnudge
