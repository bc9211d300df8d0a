#include "watch.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <string>

namespace clickwatch {

namespace {

// Click lines on their way to `output`: the first one may be partly written.
class Outbox {
 public:
  explicit Outbox(int fd) : fd_(fd) {}

  bool waiting() const { return !lines_.empty(); }

  void add(std::string line) {
    if (open_) lines_.push_back(std::move(line));
  }

  // Writes the first line (or what is left of it); called when `output` reports room.
  void flushOne() {
    const std::string& line = lines_.front();
    const ssize_t n = ::write(fd_, line.data() + written_, line.size() - written_);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) return;
      close();  // EPIPE: the reader is gone; any other error: nowhere to write either
      return;
    }
    written_ += static_cast<std::size_t>(n);
    if (written_ == line.size()) {
      lines_.pop_front();
      written_ = 0;
    }
  }

 private:
  void close() {
    open_ = false;
    lines_.clear();
    written_ = 0;
  }

  int fd_;
  bool open_ = true;
  std::deque<std::string> lines_;
  std::size_t written_ = 0;
};

enum class Input { open, ended };

Input drain(int input) {
  char chunk[64 * 1024];
  const ssize_t n = ::read(input, chunk, sizeof chunk);
  if (n > 0) return Input::open;
  if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return Input::open;
  return Input::ended;
}

}  // namespace

int watch(int input, int output, PressSource& presses, const Area& area) {
  Outbox outbox(output);
  const auto onPress = [&](Point press) {
    if (auto line = clickLine(area, press)) outbox.add(std::move(*line));
  };
  for (;;) {
    // While a line waits for room, presses stay queued in the source, in order.
    pollfd fds[2] = {{input, POLLIN, 0},
                     outbox.waiting() ? pollfd{output, POLLOUT, 0} : pollfd{presses.fd(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return 1;
    }
    if (fds[0].revents != 0 && drain(input) == Input::ended) return 0;
    if (fds[1].revents != 0) {
      if (outbox.waiting()) {
        outbox.flushOne();
      } else {
        presses.dispatch(onPress);
      }
    }
    // A line just made goes out at once when there is room, without another trip through poll.
    while (outbox.waiting()) {
      pollfd room{output, POLLOUT, 0};
      if (::poll(&room, 1, 0) <= 0) break;
      outbox.flushOne();
    }
  }
}

}  // namespace clickwatch
