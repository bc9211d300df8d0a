// Test client: holds the pointer grabbed on the root window, the way a menu or a drag does.
// Prints "grabbed" once it holds the grab and keeps it until its standard input ends.
// Each press it receives during the grab is printed as "press BUTTON ROOTX ROOTY".

#include <X11/Xlib.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>

int main() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 1;
  const Window root = DefaultRootWindow(display);
  int status = GrabNotViewable;
  for (int attempt = 0; attempt < 100; ++attempt) {
    status = XGrabPointer(display, root, False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None,
                          None, CurrentTime);
    if (status == GrabSuccess) break;
    usleep(20000);
  }
  if (status != GrabSuccess) return 1;
  std::printf("grabbed\n");
  std::fflush(stdout);
  for (;;) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == ButtonPress) {
        std::printf("press %u %d %d\n", event.xbutton.button, event.xbutton.x_root,
                    event.xbutton.y_root);
        std::fflush(stdout);
      }
    }
    pollfd fds[2] = {{0, POLLIN, 0}, {ConnectionNumber(display), POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[0].revents != 0) {
      char buf[256];
      if (read(0, buf, sizeof buf) <= 0) return 0;
    }
  }
}
