#include "common/json_text.hpp"

#include <gtest/gtest.h>

#include <limits>

using common::appendNumberObject;

namespace {

TEST(NumberObject, CompactMembersInOrderAfterWhatIsThere) {
  std::string text = "[";
  EXPECT_TRUE(appendNumberObject(text, {{"x", 20.0}, {"y", -0.5}, {"scale", 0.30000000000000004}}));
  EXPECT_EQ(text, "[{\"x\":20.0,\"y\":-0.5,\"scale\":0.30000000000000004}");
  std::string empty;
  EXPECT_TRUE(appendNumberObject(empty, {}));
  EXPECT_EQ(empty, "{}");
}

TEST(NumberObject, NothingWrittenForAValueJsonCannotHold) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (double bad : {inf, -inf, nan}) {
    std::string text = "[";
    EXPECT_FALSE(appendNumberObject(text, {{"x", 1.0}, {"y", bad}}));
    EXPECT_EQ(text, "[");
  }
}

}  // namespace
