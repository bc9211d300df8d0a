/*
 * Scrolls at a given point by faking pointer motion and button clicks through XTEST, then puts the
 * pointer back. mayPost() opens the connection that post() dereferences unchecked, so it must have
 * returned true first. Each post() reads the desktop layout afresh.
 */
#include "wheel-nudge/x11_injector.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include "platform/x11/screens.hpp"

namespace wheelnudge {
namespace {

// Maps a root window to its screen number, falling back to the default screen when none matches.
int screenOfRoot(Display* display, Window root) {
  for (int i = 0; i < ScreenCount(display); ++i) {
    if (RootWindow(display, i) == root) return i;
  }
  return DefaultScreen(display);
}

}  // namespace

XTestInjector::XTestInjector(void (*connectionLost)()) {
  platform::x11::onConnectionLost(connectionLost);
}

bool XTestInjector::mayPost() {
  connection_ = platform::x11::Connection::open();
  if (connection_ == nullptr) return false;
  int eventBase = 0, errorBase = 0, major = 0, minor = 0;
  return XTestQueryExtension(connection_->display(), &eventBase, &errorBase, &major, &minor);
}

bool XTestInjector::post(double x, double y, WheelSteps steps) {
  Display* display = connection_->display();
  platform::x11::ErrorTrap trap(display);
  const std::optional<platform::x11::Desktop> desktop = platform::x11::readDesktop(display);
  if (!desktop) return false;
  const platform::Point root = desktop->globalToRoot({x, y});
  const std::optional<Pixel> target = rootPixel(root.x, root.y);
  if (!target) return false;
  // Comes after the point checks, so zero steps still fail for a bad point.
  if (steps.count == 0) return true;

  const int screen = DefaultScreen(display);
  Window pointerRoot = 0, child = 0;
  int homeX = 0, homeY = 0, winX = 0, winY = 0;
  unsigned buttons = 0;
  XQueryPointer(display, RootWindow(display, screen), &pointerRoot, &child, &homeX, &homeY, &winX, &winY,
                &buttons);
  // homeX and homeY are relative to the root the pointer is on, which may not be the default
  // screen's.
  const int homeScreen = screenOfRoot(display, pointerRoot);

  // The server handles XTEST input in request order, so every click reaches the window at the
  // target before the pointer goes home.
  bool sent = XTestFakeMotionEvent(display, screen, target->x, target->y, CurrentTime) != 0;
  // A count of 3 queues three press/release pairs; the first failure ends the loop.
  for (int i = 0; sent && i < steps.count; ++i) {
    sent = XTestFakeButtonEvent(display, steps.button, True, CurrentTime) != 0 &&
           XTestFakeButtonEvent(display, steps.button, False, CurrentTime) != 0;
  }
  // The call stands left of && so the pointer is sent home even after a failed click.
  sent = XTestFakeMotionEvent(display, homeScreen, homeX, homeY, CurrentTime) != 0 && sent;
  return !trap.refused() && sent;
}

}  // namespace wheelnudge
