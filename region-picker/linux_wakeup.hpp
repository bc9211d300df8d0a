#pragma once
// One descriptor to wait on for two things at once: another descriptor becoming readable (the
// X connection) and a moment on the monotonic clock (a grab to try again, a restack held back).
// poll() reports fd() readable when either has come; an event loop that takes one descriptor
// per source then needs nothing else. Made with epoll and a timerfd.

#include <chrono>

namespace regionpicker {

class Wakeup {
 public:
  // `watched` stays owned by the caller. Should the kernel refuse the epoll set or the timer,
  // fd() is `watched` itself and moments are never reported.
  explicit Wakeup(int watched);
  ~Wakeup();
  Wakeup(const Wakeup&) = delete;
  Wakeup& operator=(const Wakeup&) = delete;

  int fd() const { return epoll_ >= 0 ? epoll_ : watched_; }
  // Wakes at `when` (at once when it has passed), replacing the moment set before.
  void at(std::chrono::steady_clock::time_point when);
  // No moment: only the watched descriptor wakes.
  void never();
  // Takes a moment that has come off the descriptor's readiness.
  void acknowledge();

 private:
  int watched_;
  int epoll_ = -1;
  int timer_ = -1;
};

}  // namespace regionpicker
