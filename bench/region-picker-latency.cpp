// Time to overlay of region-picker, seen from outside: from the end of its manifest (standard
// input closed) to every monitor showing its overlay, painted.
//
// Usage: region-picker-latency PICKER MANIFEST RUNS [PAUSE]
//   The root window is painted magenta first, a colour no overlay can show (the veil darkens
//   every pixel), and three pixels of every RandR monitor are read back (XGetImage) every
//   millisecond: its centre and its bottom right corner until they are no longer magenta, and one
//   in the hint's pill, below the text, until it is as dark as the pill makes any pixel (no channel
//   above 0.2 x 0.8 x 255, about 41). An overlay's look reaches the screen from the top down and
//   its label last, so the last of these pixels marks the whole first look on screen.
//   PAUSE: seconds between runs (none: the next starts once the last one's overlays are gone).
//   Prints one line per run and then "median MS min MS max MS".

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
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

constexpr unsigned long kMagenta = 0xFF00FF;

struct Probe {
  int x, y;
  bool pill;  // done when dark; otherwise done when no longer magenta
};

constexpr unsigned long kPillMax = 41;

bool done(unsigned long pixel, const Probe& p) {
  if (!p.pill) return pixel != kMagenta;
  return (pixel >> 16 & 0xFF) <= kPillMax && (pixel >> 8 & 0xFF) <= kPillMax && (pixel & 0xFF) <= kPillMax;
}

unsigned long pixelAt(Display* display, Window root, Probe p) {
  XImage* image = XGetImage(display, root, p.x, p.y, 1, 1, AllPlanes, ZPixmap);
  const unsigned long value = XGetPixel(image, 0, 0) & 0xFFFFFF;
  XDestroyImage(image);
  return value;
}

bool allDone(Display* display, Window root, const std::vector<Probe>& probes) {
  for (const Probe& p : probes) {
    if (!done(pixelAt(display, root, p), p)) return false;
  }
  return true;
}

bool allMagenta(Display* display, Window root, const std::vector<Probe>& probes) {
  for (const Probe& p : probes) {
    if (pixelAt(display, root, p) != kMagenta) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: region-picker-latency PICKER MANIFEST RUNS [PAUSE]\n");
    return 2;
  }
  const char* picker = argv[1];
  const std::string manifest = readManifest(argv[2]);
  const int runs = std::atoi(argv[3]);
  const double pause = argc == 5 ? std::atof(argv[4]) : 0;

  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 1;
  const Window root = DefaultRootWindow(display);
  XSetWindowBackground(display, root, kMagenta);
  XClearWindow(display, root);
  XSync(display, False);

  int count = 0;
  XRRMonitorInfo* monitors = XRRGetMonitors(display, root, True, &count);
  std::vector<Probe> probes;
  for (int i = 0; i < count; ++i) {
    const XRRMonitorInfo& m = monitors[i];
    probes.push_back({m.x + m.width / 2, m.y + m.height / 2, false});
    probes.push_back({m.x + m.width - 2, m.y + m.height - 2, false});
    probes.push_back({m.x + m.width / 2, m.y + 76, true});  // the label's lower edge is 72 below the top
  }
  XRRFreeMonitors(monitors);
  signal(SIGPIPE, SIG_IGN);

  std::vector<double> times;
  for (int run = 0; run < runs; ++run) {
    const pid_t pid = startPicker(picker, manifest);
    if (pid < 0) return 1;
    const auto start = std::chrono::steady_clock::now();
    bool shown = false;
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
      if (allDone(display, root, probes)) {
        shown = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!shown) {
      std::fprintf(stderr, "run %d: no overlay within 10 s\n", run + 1);
      return 1;
    }
    std::printf("run %d: %.1f ms\n", run + 1, ms);
    times.push_back(ms);
    while (!allMagenta(display, root, probes)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (pause > 0) std::this_thread::sleep_for(std::chrono::duration<double>(pause));
  }
  std::sort(times.begin(), times.end());
  std::printf("median %.1f ms min %.1f ms max %.1f ms\n", times[times.size() / 2], times.front(), times.back());
  return 0;
}
