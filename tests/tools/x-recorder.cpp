// x-recorder: a tiny X client for end-to-end tests that records the pointer buttons its window
// receives.
//
// Usage: x-recorder [--managed] WIDTHxHEIGHT+X+Y
//
//   Opens one window at the given root-window geometry on $DISPLAY (override-redirect, so no window
//   manager moves it, unless --managed is given), maps and raises it, and selects ButtonPress and
//   ButtonRelease on it. Standard output, one line per event, each written and flushed at once:
//
//     ready                          once the window is mapped and viewable
//     press BUTTON ROOTX ROOTY       a button press received by the window (4/5 are wheel up/down)
//     release BUTTON ROOTX ROOTY     the matching release
//
//   ROOTX/ROOTY are root-window coordinates of the event. The program runs until its standard
//   input reaches end of file (tests keep a pipe open and close it to stop it), then exits 0.
//   Exit status 2: bad arguments or no display.
//
// Tests wait for "ready" before acting, and can order-check delivery with a sentinel click: events
// of one client arrive in order, so once a later "press 1" is seen, everything before it is there.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

void emit(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

int usage() {
  std::fputs("usage: x-recorder [--managed] WIDTHxHEIGHT+X+Y\n", stderr);
  return 2;
}

bool viewable(Display* dpy, Window w) {
  XWindowAttributes attrs;
  return XGetWindowAttributes(dpy, w, &attrs) && attrs.map_state == IsViewable;
}

}  // namespace

int main(int argc, char** argv) {
  bool managed = false;
  const char* geometry = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--managed") == 0) {
      managed = true;
    } else if (geometry == nullptr) {
      geometry = argv[i];
    } else {
      return usage();
    }
  }
  if (geometry == nullptr) return usage();

  int x = 0, y = 0;
  unsigned width = 0, height = 0;
  const int mask = XParseGeometry(geometry, &x, &y, &width, &height);
  if ((mask & (WidthValue | HeightValue | XValue | YValue)) != (WidthValue | HeightValue | XValue | YValue) ||
      (mask & (XNegative | YNegative)) != 0 || width == 0 || height == 0) {
    return usage();
  }

  Display* dpy = XOpenDisplay(nullptr);
  if (dpy == nullptr) {
    std::fputs("x-recorder: cannot open display\n", stderr);
    return 2;
  }
  const int screen = DefaultScreen(dpy);
  XSetWindowAttributes attrs{};
  attrs.override_redirect = managed ? False : True;
  attrs.background_pixel = WhitePixel(dpy, screen);
  attrs.event_mask = ButtonPressMask | ButtonReleaseMask | StructureNotifyMask;
  const Window win = XCreateWindow(dpy, RootWindow(dpy, screen), x, y, width, height, 0, CopyFromParent,
                                   InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel | CWEventMask,
                                   &attrs);
  if (managed) {
    // Ask a window manager, if any, to keep the requested place.
    XSizeHints hints{};
    hints.flags = USPosition | USSize;
    hints.x = x;
    hints.y = y;
    hints.width = static_cast<int>(width);
    hints.height = static_cast<int>(height);
    XSetWMNormalHints(dpy, win, &hints);
  }
  XStoreName(dpy, win, "x-recorder");
  XMapRaised(dpy, win);
  XFlush(dpy);

  bool ready = false;
  pollfd fds[2] = {{ConnectionNumber(dpy), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
  for (;;) {
    while (XPending(dpy) > 0) {
      XEvent ev;
      XNextEvent(dpy, &ev);
      if (ev.type == MapNotify && !ready && viewable(dpy, win)) {
        ready = true;
        emit("ready");
      } else if (ev.type == ButtonPress || ev.type == ButtonRelease) {
        emit(std::string(ev.type == ButtonPress ? "press " : "release ") + std::to_string(ev.xbutton.button) +
             " " + std::to_string(ev.xbutton.x_root) + " " + std::to_string(ev.xbutton.y_root));
      }
    }
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents != 0) {
      char buf[256];
      const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
      if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) break;
    }
    if ((fds[0].revents & (POLLERR | POLLHUP)) != 0) return 2;
  }
  XCloseDisplay(dpy);
  return 0;
}
