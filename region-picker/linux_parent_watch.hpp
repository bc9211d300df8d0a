#pragma once
// The parent watchdog: once the process has another parent than the one recorded at start (the
// parent has exited and the process has been handed on), the run ends with status 0 and no
// output. It checks once per period on a thread of its own, so that nothing on the main thread
// holds it up: a display server that stops answering leaves the main thread waiting inside Xlib
// for good.

#include <sys/types.h>

#include <chrono>

namespace regionpicker {

// Starts the watchdog; it lives as long as the process.
void watchParent(pid_t parent, std::chrono::milliseconds period);

}  // namespace regionpicker
