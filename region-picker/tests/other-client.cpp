// other-client: another X client that gets in the overlay's way, for end-to-end tests.
//
// Usage:
//   other-client grab [pointer] grabs the pointer and the keyboard, or the pointer alone (trying
//                               until it has them) and writes "grabbed"; a line "release" on
//                               standard input lets go and writes "released".
//   other-client popup X Y W H  maps an override-redirect window filled with green (#00FF00) and
//                               writes "mapped" once it is; a line "raise" raises it and writes
//                               "raised" once the server has done so.
//   other-client probe          tries once to grab the pointer and the keyboard, writes
//                               "pointer held|free keyboard held|free" (held: another client
//                               has it) and ends.
//   other-client fight X Y W H  the same window, raised again at once whenever another window is
//                               stacked above it; writes "second N raises M" each second after it
//                               was mapped (M: the raises made so far).
// Each line is flushed at once. Runs until standard input reaches end of file. Status 2: no display.

#include <X11/Xlib.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

Display* display = nullptr;
Window root = 0;

void say(const char* line) {
  std::printf("%s\n", line);
  std::fflush(stdout);
}

// Whether some other window is stacked above `window` among the root's children.
bool below(Window window) {
  Window rootReturn = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, root, &rootReturn, &parent, &children, &count)) return false;
  const bool top = count > 0 && children[count - 1] == window;
  if (children != nullptr) XFree(children);
  return !top;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  const bool grab = mode == "grab";
  const bool fight = mode == "fight";
  const bool probe = mode == "probe";
  if (!grab && !probe && !(mode == "popup" || fight)) return 1;
  if (!grab && !probe && argc < 6) return 1;
  display = XOpenDisplay(nullptr);
  if (display == nullptr) return 2;
  root = DefaultRootWindow(display);

  if (probe) {
    const bool pointer =
        XGrabPointer(display, root, False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None, None, CurrentTime) ==
        GrabSuccess;
    const bool keyboard = XGrabKeyboard(display, root, False, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess;
    std::printf("pointer %s keyboard %s\n", pointer ? "free" : "held", keyboard ? "free" : "held");
    XCloseDisplay(display);  // lets go of what it took
    return 0;
  }

  Window window = 0;
  if (grab) {
    const bool keyboardToo = !(argc > 2 && std::string(argv[2]) == "pointer");
    while (XGrabPointer(display, root, False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None, None,
                        CurrentTime) != GrabSuccess ||
           (keyboardToo && XGrabKeyboard(display, root, False, GrabModeAsync, GrabModeAsync, CurrentTime) != GrabSuccess)) {
      usleep(10'000);
    }
    XSync(display, False);
    say("grabbed");
  } else {
    XSetWindowAttributes attributes{};
    attributes.background_pixel = 0x00FF00;
    attributes.override_redirect = True;
    attributes.event_mask = StructureNotifyMask;
    window = XCreateWindow(display, root, std::atoi(argv[2]), std::atoi(argv[3]),
                           static_cast<unsigned>(std::atoi(argv[4])), static_cast<unsigned>(std::atoi(argv[5])), 0,
                           CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWOverrideRedirect | CWEventMask,
                           &attributes);
    XStoreName(display, window, "other-client");
    if (fight) XSelectInput(display, root, SubstructureNotifyMask);
    XMapRaised(display, window);
    XFlush(display);
  }

  using Clock = std::chrono::steady_clock;
  Clock::time_point mappedAt;
  bool mapped = false;
  long raises = 0;
  int seconds = 0;
  pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {ConnectionNumber(display), POLLIN, 0}};
  std::string input;
  for (;;) {
    bool restacked = false;
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == MapNotify && event.xmap.window == window && !mapped) {
        mapped = true;
        mappedAt = Clock::now();
        say("mapped");
      }
      if ((event.type == MapNotify || event.type == ConfigureNotify) && event.xany.window != window) restacked = true;
    }
    if (fight && mapped && restacked && below(window)) {
      XRaiseWindow(display, window);
      XFlush(display);
      ++raises;
    }
    int timeout = -1;
    if (fight && mapped) {
      const auto next = mappedAt + std::chrono::seconds(seconds + 1);
      const auto now = Clock::now();
      if (now >= next) {
        ++seconds;
        std::printf("second %d raises %ld\n", seconds, raises);
        std::fflush(stdout);
        continue;
      }
      timeout = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count()) + 1;
    }
    if (poll(fds, 2, timeout) < 0) return 1;
    if (fds[0].revents == 0) continue;
    char chunk[256];
    const ssize_t got = read(STDIN_FILENO, chunk, sizeof chunk);
    if (got <= 0) return 0;
    input.append(chunk, static_cast<std::size_t>(got));
    for (std::size_t end; (end = input.find('\n')) != std::string::npos; input.erase(0, end + 1)) {
      const std::string line = input.substr(0, end);
      if (line == "release" && grab) {
        XUngrabPointer(display, CurrentTime);
        XUngrabKeyboard(display, CurrentTime);
        XSync(display, False);
        say("released");
      } else if (line == "raise" && window != 0) {
        XRaiseWindow(display, window);
        XSync(display, False);
        say("raised");
      }
    }
  }
}
