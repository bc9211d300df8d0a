// Test tool: prints the desktop of $DISPLAY as readDesktop sees it, one monitor a line
// ("ID NAME X Y WIDTH HEIGHT" and " primary" where set), then "main NAME". Status 1: no display.

#include <cstdio>

#include "platform/x11/screens.hpp"

int main() {
  const std::optional<platform::x11::Desktop> desktop = platform::x11::readDesktop();
  if (!desktop) return 1;
  for (const platform::x11::Monitor& m : desktop->monitors) {
    std::printf("%u %s %d %d %d %d%s\n", m.id, m.name.c_str(), m.x, m.y, m.width, m.height,
                m.primary ? " primary" : "");
  }
  std::printf("main %s\n", desktop->main().name.c_str());
  return 0;
}
