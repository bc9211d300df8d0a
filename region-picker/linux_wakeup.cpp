#include "region-picker/linux_wakeup.hpp"

#include <sys/epoll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cstdint>

namespace regionpicker {

Wakeup::Wakeup(int watched) : watched_(watched) {
  const int epoll = ::epoll_create1(EPOLL_CLOEXEC);
  const int timer = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  epoll_event watch{};
  watch.events = EPOLLIN;
  epoll_event tick{};
  tick.events = EPOLLIN;
  if (epoll >= 0 && timer >= 0 && ::epoll_ctl(epoll, EPOLL_CTL_ADD, watched, &watch) == 0 &&
      ::epoll_ctl(epoll, EPOLL_CTL_ADD, timer, &tick) == 0) {
    epoll_ = epoll;
    timer_ = timer;
    return;
  }
  if (epoll >= 0) ::close(epoll);
  if (timer >= 0) ::close(timer);
}

Wakeup::~Wakeup() {
  if (epoll_ >= 0) ::close(epoll_);
  if (timer_ >= 0) ::close(timer_);
}

void Wakeup::at(std::chrono::steady_clock::time_point when) {
  if (timer_ < 0) return;
  // steady_clock is CLOCK_MONOTONIC here; a zero time would disarm the timer instead.
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
  itimerspec due{};
  due.it_value.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
  due.it_value.tv_nsec = static_cast<long>(ns % 1'000'000'000);
  if (due.it_value.tv_sec <= 0 && due.it_value.tv_nsec <= 0) due.it_value.tv_nsec = 1;
  ::timerfd_settime(timer_, TFD_TIMER_ABSTIME, &due, nullptr);
}

void Wakeup::never() {
  if (timer_ < 0) return;
  const itimerspec off{};
  ::timerfd_settime(timer_, 0, &off, nullptr);
}

void Wakeup::acknowledge() {
  if (timer_ < 0) return;
  std::uint64_t expirations = 0;
  (void)!::read(timer_, &expirations, sizeof expirations);  // EAGAIN when nothing has come
}

}  // namespace regionpicker
