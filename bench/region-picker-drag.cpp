// Whether a fast drag lags behind the pointer in region-picker, seen from outside.
//
// Usage: region-picker-drag PICKER MANIFEST RUNS RRGGBB
//   MANIFEST holds one colour per monitor, RRGGBB on the first one (the hole shows it unchanged). Per run: region-picker is
//   started on a root painted magenta, its overlays awaited, the button pressed through XTEST at (100, 100) of the first
//   monitor and the pointer moved 400 times, 2 points right and 1 down each time, as fast as the
//   server takes them (every motion flushed), a far faster drag than a hand makes. Then the time
//   from the last motion to the hole reaching the last position (a pixel just inside its corner
//   showing the frozen colour) is taken. Prints "median MS max MS" of the runs, and how long the
//   burst of motions took to send.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/picker_child.hpp"

namespace {

using Clock = std::chrono::steady_clock;

unsigned long pixelAt(Display* display, Window root, int x, int y) {
  XImage* image = XGetImage(display, root, x, y, 1, 1, AllPlanes, ZPixmap);
  const unsigned long value = XGetPixel(image, 0, 0) & 0xFFFFFF;
  XDestroyImage(image);
  return value;
}

double since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: region-picker-drag PICKER MANIFEST RUNS RRGGBB\n");
    return 2;
  }
  const char* picker = argv[1];
  const std::string manifest = readManifest(argv[2]);
  const int runs = std::atoi(argv[3]);
  const unsigned long frozen = std::strtoul(argv[4], nullptr, 16);
  constexpr int kStartX = 100, kStartY = 100, kSteps = 400;
  constexpr int kEndX = kStartX + 2 * kSteps, kEndY = kStartY + kSteps;

  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 1;
  const Window root = DefaultRootWindow(display);
  // The root in a colour no overlay shows, to see an overlay come and go.
  constexpr unsigned long kMagenta = 0xFF00FF;
  XSetWindowBackground(display, root, kMagenta);
  XClearWindow(display, root);
  XSync(display, False);
  signal(SIGPIPE, SIG_IGN);

  std::vector<double> lags, bursts;
  for (int run = 0; run < runs; ++run) {
    XTestFakeMotionEvent(display, -1, kStartX, kStartY, CurrentTime);
    XSync(display, False);
    while (pixelAt(display, root, kEndX - 2, kEndY - 2) != kMagenta) {  // the last run's overlay gone
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const pid_t pid = startPicker(picker, manifest);
    if (pid < 0) return 1;
    // The overlay is up once the pixel is veiled; a moment more for the grab.
    const auto shown = Clock::now();
    while (pixelAt(display, root, kEndX - 2, kEndY - 2) == kMagenta && since(shown) < 10000) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    const auto burst = Clock::now();
    for (int i = 1; i <= kSteps; ++i) {
      XTestFakeMotionEvent(display, -1, kStartX + 2 * i, kStartY + i, CurrentTime);
      XFlush(display);
    }
    XSync(display, False);
    const auto last = Clock::now();
    bursts.push_back(std::chrono::duration<double, std::milli>(last - burst).count());
    bool reached = false;
    while (since(last) < 10000) {
      const unsigned long now = pixelAt(display, root, kEndX - 2, kEndY - 2);
      if (now == frozen) {
        reached = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const double lag = since(last);
    XTestFakeButtonEvent(display, 3, True, CurrentTime);  // the right button cancels
    XTestFakeButtonEvent(display, 3, False, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!reached) {
      std::fprintf(stderr, "run %d: the hole never reached the last position\n", run + 1);
      return 1;
    }
    lags.push_back(lag);
    if (std::getenv("DRAG_EACH")) std::printf("run %d: %.1f ms\n", run + 1, lag);
  }
  std::sort(lags.begin(), lags.end());
  std::sort(bursts.begin(), bursts.end());
  std::printf("last motion to the hole there: median %.1f ms max %.1f ms (400 motions sent in %.1f ms)\n",
              lags[lags.size() / 2], lags.back(), bursts[bursts.size() / 2]);
  return 0;
}
