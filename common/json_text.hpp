#pragma once
// Compact JSON objects of numbers, as the helpers print their answers.

#include <initializer_list>
#include <string>

namespace common {

// One member of such an object: its key (plain text, written as it is) and its value.
struct NumberMember {
  const char* key;
  double value;
};

// Appends {"key":value,...} to `text`, members in the order given, no blanks, every number in the
// shortest plain decimal text that reads back as its exact value (common/number_text.hpp).
// JSON has no text for infinities or NaN: when a value is not finite, nothing is appended and the
// answer is false.
bool appendNumberObject(std::string& text, std::initializer_list<NumberMember> members);

}  // namespace common
