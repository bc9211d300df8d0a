#include "platform/x11/connection.hpp"

#include <X11/Xlib.h>

#include <atomic>

#include "platform/exit.hpp"
#include "platform/quiet_stderr.hpp"

namespace platform::x11 {

namespace {

// Xlib calls its handlers without a context of ours, so their state is process-wide.
unsigned long refusals = 0;
std::atomic<void (*)()> lostEnding{nullptr};

int countRefusal(Display*, XErrorEvent*) {
  ++refusals;
  return 0;
}

// Xlib exits the process once this handler returns, so it never returns.
int connectionLost(Display*) {
  if (void (*ending)() = lostEnding.load()) ending();
  endRun(1);
}

}  // namespace

std::unique_ptr<Connection> Connection::open() {
  // Before the first XOpenDisplay: a server that hangs up in the middle of the connection
  // handshake is a lost connection too, and Xlib's own handler would end the run its own way.
  static const bool installed = [] {
    XSetErrorHandler(&countRefusal);
    XSetIOErrorHandler(&connectionLost);
    return true;
  }();
  (void)installed;
  Display* display = nullptr;
  {
    const QuietStderr quiet;
    display = XOpenDisplay(nullptr);
  }
  if (display == nullptr) return nullptr;
  return std::unique_ptr<Connection>(new Connection(display));
}

Connection::~Connection() { XCloseDisplay(display_); }

int Connection::fd() const { return ConnectionNumber(display_); }

void onConnectionLost(void (*ending)()) { lostEnding.store(ending); }

ErrorTrap::ErrorTrap(Display* display) : display_(display), before_(refusals) {}

ErrorTrap::~ErrorTrap() = default;

bool ErrorTrap::refused() {
  XSync(display_, False);
  return refusedSoFar();
}

bool ErrorTrap::refusedSoFar() const { return refusals != before_; }

}  // namespace platform::x11
