#include "common/number_text.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <random>

using common::shortestDecimal;

namespace {

TEST(ShortestDecimal, PlainTextWithAFractionDigit) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {20.0, "20.0"},   {0.0, "0.0"},       {10.5, "10.5"},   {3.25, "3.25"},
      {7.75, "7.75"},   {-3.5, "-3.5"},     {0.1, "0.1"},     {-0.0, "-0.0"},
      {1e-4, "0.0001"}, {1234567.125, "1234567.125"},         {0.30000000000000004, "0.30000000000000004"},
      {9007199254740992.0, "9007199254740992.0"},             {1e21, "1000000000000000000000.0"},
      {std::numeric_limits<double>::infinity(), "inf"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shortestDecimal(c.value), c.text) << c.text;
  }
}

TEST(ShortestDecimal, ReadsBackExactly) {
  std::mt19937_64 rng(42);
  std::uniform_real_distribution<double> screen(-20000.0, 20000.0);
  for (int i = 0; i < 20000; ++i) {
    const double v = screen(rng);
    const std::string text = shortestDecimal(v);
    ASSERT_EQ(std::strtod(text.c_str(), nullptr), v) << text;
    ASSERT_EQ(text.find_first_of("eE"), std::string::npos) << text;
  }
}

}  // namespace
