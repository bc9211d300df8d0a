#pragma once
// The monitors of the desktop and the conversions between its coordinate spaces.
// Pure geometry: no X connection is needed, so the conversions are unit-tested alone.
//
// Spaces (one point is one device pixel here):
//  - root: X root-window coordinates, origin at the top-left of the whole screen.
//  - global display space: origin at the top-left corner of the main display, y down.
//  - window-system space: origin at the bottom-left corner of the main display, y up.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/geometry.hpp"

namespace platform::x11 {

struct Monitor {
  std::uint32_t id = 0;  // the atom of the RandR monitor name: stable while the server runs
  std::string name;
  int x = 0;             // root coordinates of the top-left corner
  int y = 0;
  int width = 0;
  int height = 0;
  bool primary = false;
};

struct Desktop {
  std::vector<Monitor> monitors;  // in the server's order; never empty for a valid desktop

  // The primary monitor, or the first one where none is primary. Precondition: monitors non-empty.
  const Monitor& main() const;
  // The main display's height: where window-system y meets global y.
  double desktopTop() const { return main().height; }

  Point rootToGlobal(Point root) const;
  Point globalToRoot(Point global) const;
  Point rootToWindowSystem(Point root) const;
  Point windowSystemToRoot(Point ws) const;
};

}  // namespace platform::x11
