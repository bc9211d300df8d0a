#include "click-watch/area.hpp"

#include "common/args.hpp"
#include "common/number_text.hpp"

namespace clickwatch {

std::vector<double> numbersOf(std::span<char* const> args) {
  std::vector<double> values;
  for (const char* arg : args) {
    if (auto value = common::parseDouble(arg)) values.push_back(*value);
  }
  return values;
}

std::optional<std::string> clickLine(const platform::Rect& area, platform::Point press) {
  if (!area.contains(press)) return std::nullopt;
  return common::shortestDecimal(press.x - area.minX) + ' ' +
         common::shortestDecimal(press.y - area.minY) + '\n';
}

}  // namespace clickwatch
