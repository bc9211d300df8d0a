#include "area.hpp"

#include <algorithm>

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

Area normalise(double x, double y, double width, double height) {
  return {std::min(x, x + width), std::min(y, y + height), std::max(x, x + width),
          std::max(y, y + height)};
}

bool contains(const Area& area, Point p) {
  return area.minX <= p.x && p.x < area.maxX && area.minY <= p.y && p.y < area.maxY;
}

std::optional<std::string> clickLine(const Area& area, Point press) {
  if (!contains(area, press)) return std::nullopt;
  return common::shortestDecimal(press.x - area.minX) + ' ' +
         common::shortestDecimal(press.y - area.minY) + '\n';
}

}  // namespace clickwatch
