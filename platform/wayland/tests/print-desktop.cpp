// Test tool: prints the outputs of $WAYLAND_DISPLAY as the helpers see them, one a line
// ("ID NAME X Y WIDTH HEIGHT SCALE" and " primary" for the main one), then "main NAME".
// Status 1: no compositor.

#include <cstdio>

#include "platform/wayland/connection.hpp"

int main() {
  const std::unique_ptr<platform::wayland::Connection> connection = platform::wayland::Connection::open();
  if (!connection) return 1;
  const platform::x11::Desktop desktop = connection->desktop();
  for (std::size_t i = 0; i < desktop.monitors.size(); ++i) {
    const platform::x11::Monitor& m = desktop.monitors[i];
    std::printf("%u %s %d %d %d %d %g%s\n", m.id, m.name.c_str(), m.x, m.y, m.width, m.height,
                connection->outputs()[i].scale(), m.primary ? " primary" : "");
  }
  if (!desktop.monitors.empty()) std::printf("main %s\n", desktop.main().name.c_str());
  return 0;
}
