#include "common/json_text.hpp"

#include <cmath>

#include "common/number_text.hpp"

namespace common {

bool appendNumberObject(std::string& text, std::initializer_list<NumberMember> members) {
  for (const NumberMember& m : members) {
    if (!std::isfinite(m.value)) return false;
  }
  text += '{';
  bool first = true;
  for (const NumberMember& m : members) {
    if (!first) text += ',';
    first = false;
    text += '"';
    text += m.key;
    text += "\":";
    text += shortestDecimal(m.value);
  }
  text += '}';
  return true;
}

}  // namespace common
