#pragma once
// Conversions of command-line arguments shared by the helpers.

#include <cstdint>
#include <optional>
#include <string_view>

namespace common {

// The double-argument rule: the argument is not empty, does not start with a blank
// (space, \t, \n, \v, \f, \r), and strtod in the "C" locale consumes all of it
// (decimal, hexadecimal, inf/infinity, nan/nan(...), any letter case).
std::optional<double> parseDouble(std::string_view arg);

// The decimal-integer rule: an optional single '+' or '-', then one or more ASCII digits
// and nothing else. Digits are accumulated left to right and the conversion fails as soon
// as a step leaves the target range ("-0" is 0 for the unsigned form).
std::optional<std::uint32_t> parseUInt32(std::string_view arg);
std::optional<std::int32_t> parseInt32(std::string_view arg);

}  // namespace common
