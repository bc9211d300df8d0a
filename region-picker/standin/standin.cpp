// TEMPORARY stand-in for the shared process pieces (run ending, event loop, X connection owner)
// until their implementations land; removed then. Only what region-picker uses.

#include <X11/Xlib.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/event_loop.hpp"
#include "platform/exit.hpp"
#include "platform/quiet_stderr.hpp"
#include "platform/x11/connection.hpp"

namespace platform {

// A write may take only part of the bytes, so the rest is offered again until none is left; an
// interrupted write is simply retried.
bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// _exit runs no destructors or atexit handlers and flushes no stdio buffers, so the line is
// written straight to the descriptor first.
void endRun(int status, std::string_view line, int fd) {
  if (!line.empty()) writeAll(fd, line);
  ::_exit(status);
}

EventLoop::EventLoop(int input, int output) : input_(input), output_(output) {}
void EventLoop::add(Source source) { sources_.push_back(std::move(source)); }
void EventLoop::every(std::chrono::milliseconds period, Handler onTick) {
  period_ = period;
  onTick_ = std::move(onTick);
}
void EventLoop::send(std::string block) { blocks_.push_back(std::move(block)); }
void EventLoop::flushOne() {}

int EventLoop::run() {
  using Clock = std::chrono::steady_clock;
  auto next = Clock::now() + period_.value_or(std::chrono::milliseconds(0));
  while (!stopped_) {
    bool ready = false;
    // Buffered sources are served before polling: input already taken off the descriptor would not
    // wake poll, and the loop could sleep on it.
    for (Source& s : sources_) {
      if (s.buffered && s.buffered()) {
        s.onReadable();
        ready = true;
      }
    }
    if (ready) continue;
    std::vector<pollfd> fds;
    for (const Source& s : sources_) fds.push_back({s.fd, POLLIN, 0});
    // Without a period, poll waits until a descriptor has something to report.
    int timeout = -1;
    if (period_) {
      timeout = static_cast<int>(
          std::max<long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count()));
    }
    const int n = ::poll(fds.data(), fds.size(), timeout);
    // After an interrupted poll every revents is still 0, so no source is called and only the
    // timer is checked.
    if (n < 0 && errno != EINTR) return 1;
    for (std::size_t i = 0; i < fds.size(); ++i) {
      // Any event counts, including the hang-ups and errors that poll reports unasked.
      if (fds[i].revents != 0) sources_[i].onReadable();
    }
    if (period_ && Clock::now() >= next) {
      // Advances from the due time, not from now, so late ticks are caught up: with a period of
      // 1000 ms and a tick due at 1000 handled at 2500, the next is due at 2000 and fires at once.
      next += *period_;
      onTick_();
    }
  }
  return *stopped_;
}

namespace x11 {

namespace {
void (*lostEnding)() = nullptr;
// Xlib's default handler ends the process on a refused request; this one lets the run go on.
int ignoreRefusal(Display*, XErrorEvent*) { return 0; }
// Xlib exits the process itself if this handler returns, so the registered ending runs first and
// endRun sets the status to 1.
int connectionLost(Display*) {
  if (lostEnding != nullptr) lostEnding();
  endRun(1);
}
}  // namespace

std::unique_ptr<Connection> Connection::open() {
  Display* display = nullptr;
  {
    const QuietStderr quiet;
    display = XOpenDisplay(nullptr);
  }
  if (display == nullptr) return nullptr;
  XSetErrorHandler(&ignoreRefusal);
  XSetIOErrorHandler(&connectionLost);
  return std::unique_ptr<Connection>(new Connection(display));
}
Connection::~Connection() { XCloseDisplay(display_); }
int Connection::fd() const { return ConnectionNumber(display_); }
void onConnectionLost(void (*ending)()) { lostEnding = ending; }

}  // namespace x11
}  // namespace platform
