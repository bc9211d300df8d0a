#include "common/args.hpp"

#include <locale.h>

#include <cstdlib>
#include <limits>
#include <string>

namespace common {
namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

locale_t cLocale() {
  static const locale_t loc = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
  return loc;
}

// Accumulates digits into [lo, hi], failing as soon as a step leaves the range.
template <typename T>
std::optional<T> parseDecimal(std::string_view arg) {
  using Wide = long long;
  constexpr Wide lo = std::numeric_limits<T>::min();
  constexpr Wide hi = std::numeric_limits<T>::max();
  bool negative = false;
  std::size_t i = 0;
  if (!arg.empty() && (arg[0] == '+' || arg[0] == '-')) {
    negative = arg[0] == '-';
    i = 1;
  }
  if (i == arg.size()) return std::nullopt;
  Wide value = 0;
  for (; i < arg.size(); ++i) {
    const char c = arg[i];
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    value = negative ? value * 10 - digit : value * 10 + digit;
    if (value < lo || value > hi) return std::nullopt;
  }
  return static_cast<T>(value);
}

}  // namespace

std::optional<double> parseDouble(std::string_view arg) {
  if (arg.empty() || isBlank(arg.front())) return std::nullopt;
  const std::string text(arg);  // strtod needs a terminated string
  if (text.size() != arg.size()) return std::nullopt;  // embedded NUL: never whole-consumed
  char* end = nullptr;
  const double value = strtod_l(text.c_str(), &end, cLocale());
  if (end != text.c_str() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::uint32_t> parseUInt32(std::string_view arg) { return parseDecimal<std::uint32_t>(arg); }

std::optional<std::int32_t> parseInt32(std::string_view arg) { return parseDecimal<std::int32_t>(arg); }

}  // namespace common
