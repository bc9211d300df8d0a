#pragma once
// What the scroll injector needs from the window system: whether it may post input events, and
// posting the wheel steps at a point. The X11 implementation is XTestInjector; tests use fakes.

#include "wheel-nudge/scroll.hpp"

namespace wheelnudge {

class ScrollInjector {
 public:
  virtual ~ScrollInjector() = default;

  // True when this process may post input events. Never asks the user for anything.
  virtual bool mayPost() = 0;

  // Posts `steps` of the vertical wheel at the point (x, y) of the global display space, with the
  // pointer where it was before once done. Called only after mayPost() said yes. False when the
  // events could not be made or posted.
  virtual bool post(double x, double y, WheelSteps steps) = 0;
};

}  // namespace wheelnudge
