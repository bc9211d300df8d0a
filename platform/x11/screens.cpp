#include "platform/x11/screens.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include "platform/x11/connection.hpp"

#include <memory>
#include <vector>

namespace platform::x11 {

namespace {

std::optional<Desktop> wholeScreen(Display* display) {
  const int screen = DefaultScreen(display);
  const int width = DisplayWidth(display, screen);
  const int height = DisplayHeight(display, screen);
  if (width <= 0 || height <= 0) return std::nullopt;
  Desktop desktop;
  desktop.monitors.push_back(Monitor{0, "", 0, 0, width, height, true});
  return desktop;
}

bool hasMonitorRequests(Display* display) {
  // Asked with the core request first: libXrandr keeps a record it never frees for a display
  // that lacks the extension.
  int opcode = 0, eventBase = 0, errorBase = 0, major = 0, minor = 0;
  return XQueryExtension(display, RANDR_NAME, &opcode, &eventBase, &errorBase) &&
         XRRQueryExtension(display, &eventBase, &errorBase) &&
         XRRQueryVersion(display, &major, &minor) && (major > 1 || (major == 1 && minor >= 5));
}

}  // namespace

std::optional<Desktop> readDesktop(Display* display) {
  if (display == nullptr) return std::nullopt;
  if (!hasMonitorRequests(display)) return wholeScreen(display);

  int count = 0;
  XRRMonitorInfo* infos = XRRGetMonitors(display, DefaultRootWindow(display), True, &count);
  std::vector<Atom> atoms;
  for (int i = 0; i < count; ++i) atoms.push_back(infos[i].name);
  // All names in one round trip; a name that cannot be had stays null (and the name empty).
  std::vector<char*> names(atoms.size(), nullptr);
  if (!atoms.empty()) XGetAtomNames(display, atoms.data(), static_cast<int>(atoms.size()), names.data());

  Desktop desktop;
  for (int i = 0; i < count; ++i) {
    const XRRMonitorInfo& info = infos[i];
    Monitor monitor;
    monitor.id = static_cast<std::uint32_t>(info.name);
    if (names[i] != nullptr) {
      monitor.name = names[i];
      XFree(names[i]);
    }
    monitor.x = info.x;
    monitor.y = info.y;
    monitor.width = info.width;
    monitor.height = info.height;
    monitor.primary = info.primary != 0;
    desktop.monitors.push_back(std::move(monitor));
  }
  if (infos != nullptr) XRRFreeMonitors(infos);
  if (desktop.monitors.empty()) return wholeScreen(display);
  return desktop;
}

std::optional<Desktop> readDesktop() {
  const std::unique_ptr<Connection> connection = Connection::open();
  if (connection == nullptr) return std::nullopt;
  return readDesktop(connection->display());
}

}  // namespace platform::x11
