#include "platform/event_loop.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

namespace platform {

namespace {

constexpr std::size_t kChunk = 64 * 1024;

bool retry(int error) { return error == EINTR || error == EAGAIN || error == EWOULDBLOCK; }

// poll()'s timeout until `when`: rounded up, so that the loop never wakes before it.
int millisecondsUntil(std::chrono::steady_clock::time_point when) {
  const auto left = when - std::chrono::steady_clock::now();
  if (left <= left.zero()) return 0;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return ms > 1'000'000'000 ? 1'000'000'000 : static_cast<int>(ms);
}

}  // namespace

EventLoop::EventLoop(int input, int output) : input_(input), output_(output) {}

void EventLoop::add(Source source) { sources_.push_back(std::move(source)); }

void EventLoop::every(std::chrono::milliseconds period, Handler onTick) {
  period_ = period;
  onTick_ = std::move(onTick);
  nextTick_ = std::chrono::steady_clock::now() + period;
}

void EventLoop::send(std::string block) {
  if (!outputGone_ && !block.empty()) blocks_.push_back(std::move(block));
}

void EventLoop::flushOne() {
  const std::string& block = blocks_.front();
  const ssize_t n = ::write(output_, block.data() + written_, block.size() - written_);
  if (n < 0) {
    if (retry(errno)) return;
    // EPIPE: the reader is gone; any other error: there is nowhere to write either.
    outputGone_ = true;
    blocks_.clear();
    written_ = 0;
    return;
  }
  written_ += static_cast<std::size_t>(n);
  if (written_ == block.size()) {
    blocks_.pop_front();
    written_ = 0;
  }
}

void EventLoop::flushReady() {
  while (!blocks_.empty()) {
    pollfd room{output_, POLLOUT, 0};
    if (::poll(&room, 1, 0) <= 0) return;
    flushOne();
  }
}

bool EventLoop::drainInput() {
  char chunk[kChunk];
  const ssize_t n = ::read(input_, chunk, sizeof chunk);
  return n > 0 || (n < 0 && retry(errno));
}

int EventLoop::run() {
  std::vector<pollfd> fds;
  std::vector<Source*> polled;  // the source of each entry of fds after the fixed ones
  const auto finish = [this](int status) {
    stopped_.reset();
    return status;
  };
  for (;;) {
    if (stopped_) return finish(*stopped_);

    // What to wait on: input, output while a block waits, and the sources it does not hold.
    const bool holding = !blocks_.empty();
    fds.clear();
    polled.clear();
    if (input_ >= 0) fds.push_back({input_, POLLIN, 0});
    const std::size_t outputAt = fds.size();
    if (holding) fds.push_back({output_, POLLOUT, 0});
    const std::size_t sourcesAt = fds.size();
    bool readyNow = false;
    for (Source& source : sources_) {
      if (holding && source.heldByOutput) continue;
      fds.push_back({source.fd, POLLIN, 0});
      polled.push_back(&source);
      if (source.buffered && source.buffered()) readyNow = true;
    }
    int timeout = -1;
    if (readyNow) {
      timeout = 0;
    } else if (period_) {
      timeout = millisecondsUntil(nextTick_);
    }

    if (::poll(fds.data(), fds.size(), timeout) < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return finish(1);
    }

    if (input_ >= 0 && fds[0].revents != 0 && !drainInput()) return finish(0);
    if (holding && fds[outputAt].revents != 0) flushOne();
    for (std::size_t i = 0; i < polled.size(); ++i) {
      Source& source = *polled[i];
      const bool readable = fds[sourcesAt + i].revents != 0;
      if (!readable && !(source.buffered && source.buffered())) continue;
      source.onReadable();
      if (stopped_) return finish(*stopped_);
    }
    if (period_) {
      const auto now = std::chrono::steady_clock::now();
      if (now >= nextTick_) {
        nextTick_ += *period_;
        if (nextTick_ <= now) nextTick_ = now + *period_;
        const Handler onTick = onTick_;  // the handler may replace the timer
        onTick();
        if (stopped_) return finish(*stopped_);
      }
    }
    // A block just made goes out at once when there is room, without another trip through poll.
    flushReady();
  }
}

void waitForEndOfInput(int input) {
  char chunk[kChunk];
  for (;;) {
    const ssize_t n = ::read(input, chunk, sizeof chunk);
    if (n == 0) return;
    if (n > 0 || errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return;
    pollfd readable{input, POLLIN, 0};
    (void)::poll(&readable, 1, -1);
  }
}

}  // namespace platform
