#include "platform/x11/desktop.hpp"

#include <algorithm>

namespace platform::x11 {

const Monitor& Desktop::main() const {
  auto primary = std::find_if(monitors.begin(), monitors.end(),
                              [](const Monitor& m) { return m.primary; });
  return primary != monitors.end() ? *primary : monitors.front();
}

Point Desktop::rootToGlobal(Point root) const {
  const Monitor& m = main();
  return {root.x - m.x, root.y - m.y};
}

Point Desktop::globalToRoot(Point global) const {
  const Monitor& m = main();
  return {global.x + m.x, global.y + m.y};
}

Point Desktop::rootToWindowSystem(Point root) const {
  const Monitor& m = main();
  return {root.x - m.x, double(m.y) + m.height - root.y};
}

Point Desktop::windowSystemToRoot(Point ws) const {
  const Monitor& m = main();
  return {ws.x + m.x, double(m.y) + m.height - ws.y};
}

}  // namespace platform::x11
