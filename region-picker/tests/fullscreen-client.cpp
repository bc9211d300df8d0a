// fullscreen-client: a window that asks the window manager for full screen, for end-to-end tests.
//
// Usage: fullscreen-client
//   Maps one managed window filled with magenta (#FF00FF), with _NET_WM_STATE_FULLSCREEN asked for
//   before mapping, and writes on standard output, each line flushed at once:
//     ready                  once the window is mapped (the first time)
//     press BUTTON ROOTX ROOTY   every button press the window receives
//   Runs until standard input reaches end of file. Status 2: no display.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>

int main() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 2;
  const int screen = DefaultScreen(display);
  const Window root = RootWindow(display, screen);
  XSetWindowAttributes attributes{};
  attributes.background_pixel = 0xFF00FF;
  attributes.event_mask = StructureNotifyMask | ButtonPressMask;
  const Window window = XCreateWindow(display, root, 0, 0, 640, 480, 0, CopyFromParent, InputOutput,
                                      CopyFromParent, CWBackPixel | CWEventMask, &attributes);
  XStoreName(display, window, "fullscreen-client");
  Atom fullscreen = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
  XChangeProperty(display, window, XInternAtom(display, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&fullscreen), 1);
  XMapRaised(display, window);
  XFlush(display);

  // A window manager still starting up can drop the map request of a window that appears in the
  // meantime (openbox was seen to leave such a window unmapped for over a minute): the request is
  // made again each second until the window is mapped.
  constexpr int kMapRetryMs = 1000;
  bool mapped = false;
  pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {ConnectionNumber(display), POLLIN, 0}};
  for (;;) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == MapNotify && !mapped) {
        mapped = true;
        std::printf("ready\n");
      }
      if (event.type == ButtonPress) {
        std::printf("press %u %d %d\n", event.xbutton.button, event.xbutton.x_root, event.xbutton.y_root);
      }
      std::fflush(stdout);
    }
    const int ready = poll(fds, 2, mapped ? -1 : kMapRetryMs);
    if (ready < 0) return 1;
    if (ready == 0) {
      XMapRaised(display, window);
      XFlush(display);
      continue;
    }
    if (fds[0].revents != 0) {
      char chunk[256];
      if (read(STDIN_FILENO, chunk, sizeof chunk) <= 0) return 0;
    }
  }
}
