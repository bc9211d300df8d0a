#include "platform/wayland/output_id.hpp"

#include <gtest/gtest.h>

namespace {

using platform::wayland::outputId;

// The published FNV-1a test values, and names that differ in one byte.
TEST(OutputId, IsThe32BitFnv1aHashOfTheName) {
  EXPECT_EQ(outputId(""), 2166136261u);
  EXPECT_EQ(outputId("a"), 0xe40c292cu);
  EXPECT_EQ(outputId("foobar"), 0xbf9cf968u);
  EXPECT_NE(outputId("HEADLESS-1"), outputId("HEADLESS-2"));
}

TEST(OutputId, TakesTheNamesBytesAsUnsigned) {
  // A byte above 0x7f must not be sign-extended into the hash.
  EXPECT_EQ(outputId("\xc3\xa9"), ((2166136261u ^ 0xc3u) * 16777619u ^ 0xa9u) * 16777619u);
}

}  // namespace
