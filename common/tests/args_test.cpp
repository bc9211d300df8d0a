#include "common/args.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using common::parseDouble;
using common::parseInt32;
using common::parseUInt32;

namespace {

struct DoubleCase {
  std::string arg;
  double expected;  // NaN means "converts to a NaN"
};

TEST(ParseDouble, AcceptsEveryFormStrtodReadsWhole) {
  const double inf = std::numeric_limits<double>::infinity();
  const DoubleCase cases[] = {
      {"12", 12.0},       {"-3.5", -3.5},     {"+7", 7.0},          {".5", 0.5},
      {"5.", 5.0},        {"1e3", 1000.0},    {"1E-2", 0.01},       {"0x1p4", 16.0},
      {"0X1.8P1", 3.0},   {"0x10", 16.0},     {"inf", inf},         {"-Infinity", -inf},
      {"INF", inf},       {"007", 7.0},       {"110.5", 110.5},     {"-0", -0.0},
      {"0.1", 0.1},       {"1e400", inf},     {"NaN", NAN},         {"nan(abc_12)", NAN},
      {"-nan", NAN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arg);
    const auto v = parseDouble(c.arg);
    ASSERT_TRUE(v.has_value());
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(*v));
    } else {
      EXPECT_EQ(*v, c.expected);
      EXPECT_EQ(std::signbit(*v), std::signbit(c.expected));
    }
  }
}

TEST(ParseDouble, RejectsWhatIsNotWhollyANumber) {
  const std::string rejected[] = {
      "",     " 12",  "\t12", "\n12", "\v12", "\f12", "\r12", "12 ", "12px", "1,5", "abc",
      "+",    "-",    ".",    "e5",   "0x",   "nan(", "in",   "1e",  "--1", "12\n", std::string("1\0" "2", 3),
  };
  for (const auto& arg : rejected) {
    SCOPED_TRACE("[" + arg + "]");
    EXPECT_FALSE(parseDouble(arg).has_value());
  }
}

TEST(ParseDouble, RoundsToNearestTiesToEven) {
  // 2^53 + 1 lies halfway between 2^53 and 2^53 + 2: ties go to the even mantissa.
  EXPECT_EQ(*parseDouble("9007199254740993"), 9007199254740992.0);
  EXPECT_EQ(*parseDouble("9007199254740995"), 9007199254740996.0);
}

TEST(ParseUInt32, Table) {
  const struct {
    std::string arg;
    std::optional<std::uint32_t> expected;
  } cases[] = {
      {"7", 7u},           {"+7", 7u},           {"007", 7u},          {"0", 0u},
      {"-0", 0u},          {"-000", 0u},         {"4294967295", 4294967295u},
      {"4294967296", std::nullopt},              {"99999999999999999999", std::nullopt},
      {"-1", std::nullopt},  {"", std::nullopt},   {"+", std::nullopt},  {"-", std::nullopt},
      {"abc", std::nullopt}, {"12ab", std::nullopt}, {" 12", std::nullopt}, {"12 ", std::nullopt},
      {"0x10", std::nullopt}, {"++1", std::nullopt}, {"1.0", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("[" + c.arg + "]");
    EXPECT_EQ(parseUInt32(c.arg), c.expected);
  }
}

TEST(ParseInt32, Table) {
  const struct {
    std::string arg;
    std::optional<std::int32_t> expected;
  } cases[] = {
      {"-120", -120},       {"+15", 15},          {"0", 0},            {"-0", 0},
      {"0010", 10},         {"2147483647", 2147483647},
      {"-2147483648", std::numeric_limits<std::int32_t>::min()},
      {"2147483648", std::nullopt},   {"-2147483649", std::nullopt},
      {"000000000000002147483647", 2147483647},
      {"99999999999999999999999", std::nullopt},
      {"1.5", std::nullopt}, {"10px", std::nullopt}, {"", std::nullopt},  {"+", std::nullopt},
      {"-", std::nullopt},   {"+-1", std::nullopt},  {" 1", std::nullopt}, {"0x10", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("[" + c.arg + "]");
    EXPECT_EQ(parseInt32(c.arg), c.expected);
  }
}

}  // namespace
