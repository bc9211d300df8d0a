#pragma once

#include <string>

namespace common {

// The shortest decimal text that reads back as exactly `value`, in plain notation
// (no exponent) with at least one fraction digit: 20 -> "20.0", 0.1 -> "0.1", -3.25 -> "-3.25".
// Infinities and NaN come out as "inf", "-inf" and "nan".
std::string shortestDecimal(double value);

}  // namespace common
