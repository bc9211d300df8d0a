#include "xtest_injector.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include "platform/x11/screens.hpp"

namespace wheelnudge {
namespace {

// Xlib calls its handlers without a context, so their state is process-wide.
void (*lostHandler)() = nullptr;
bool sawError = false;

int onError(Display*, XErrorEvent*) {
  sawError = true;
  return 0;
}

int onIoError(Display*) {
  lostHandler();
  return 0;  // not reached: the handler ends the process
}

int screenOfRoot(Display* display, Window root) {
  for (int i = 0; i < ScreenCount(display); ++i) {
    if (RootWindow(display, i) == root) return i;
  }
  return DefaultScreen(display);
}

}  // namespace

XTestInjector::XTestInjector(void (*connectionLost)()) { lostHandler = connectionLost; }

bool XTestInjector::mayPost() {
  display_ = platform::x11::openDisplay();
  if (display_ == nullptr) return false;
  XSetErrorHandler(onError);
  XSetIOErrorHandler(onIoError);
  int eventBase = 0, errorBase = 0, major = 0, minor = 0;
  return XTestQueryExtension(display_, &eventBase, &errorBase, &major, &minor);
}

bool XTestInjector::post(double x, double y, WheelSteps steps) {
  const std::optional<platform::x11::Desktop> desktop = platform::x11::readDesktop(display_);
  if (!desktop) return false;
  const platform::x11::Point root = desktop->globalToRoot({x, y});
  const std::optional<Pixel> target = rootPixel(root.x, root.y);
  if (!target) return false;
  if (steps.count == 0) return true;

  const int screen = DefaultScreen(display_);
  Window pointerRoot = 0, child = 0;
  int homeX = 0, homeY = 0, winX = 0, winY = 0;
  unsigned buttons = 0;
  XQueryPointer(display_, RootWindow(display_, screen), &pointerRoot, &child, &homeX, &homeY, &winX, &winY,
                &buttons);
  const int homeScreen = screenOfRoot(display_, pointerRoot);

  // The server handles XTEST input in request order, so every click reaches the window at the
  // target before the pointer goes home.
  bool sent = XTestFakeMotionEvent(display_, screen, target->x, target->y, CurrentTime) != 0;
  for (int i = 0; sent && i < steps.count; ++i) {
    sent = XTestFakeButtonEvent(display_, steps.button, True, CurrentTime) != 0 &&
           XTestFakeButtonEvent(display_, steps.button, False, CurrentTime) != 0;
  }
  sent = XTestFakeMotionEvent(display_, homeScreen, homeX, homeY, CurrentTime) != 0 && sent;
  XSync(display_, False);
  return sent && !sawError;
}

}  // namespace wheelnudge
