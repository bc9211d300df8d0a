#include "click-watch/watch.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <deque>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace clickwatch {
namespace {

using namespace std::chrono_literals;

struct Pipe {
  int read = -1;
  int write = -1;
  Pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) == 0) {
      read = fds[0];
      write = fds[1];
    }
  }
  ~Pipe() {
    closeRead();
    closeWrite();
  }
  void closeRead() {
    if (read >= 0) ::close(read);
    read = -1;
  }
  void closeWrite() {
    if (write >= 0) ::close(write);
    write = -1;
  }
};

// Presses handed in by the test from its own thread; a byte on a pipe wakes the loop.
class FakePresses : public PressSource {
 public:
  FakePresses() { ::fcntl(wake_.read, F_SETFL, O_NONBLOCK); }
  int fd() const override { return wake_.read; }
  void dispatch(const std::function<void(Point)>& onPress) override {
    char buf[256];
    while (::read(wake_.read, buf, sizeof buf) > 0) {
    }
    std::deque<Point> now;
    {
      std::lock_guard lock(mutex_);
      now.swap(queued_);
    }
    for (Point p : now) {
      onPress(p);
      ++handed_;
    }
  }
  int handed() const { return handed_.load(); }
  void press(Point p) {
    {
      std::lock_guard lock(mutex_);
      queued_.push_back(p);
    }
    ASSERT_EQ(::write(wake_.write, "!", 1), 1);
  }

 private:
  Pipe wake_;
  std::mutex mutex_;
  std::deque<Point> queued_;
  std::atomic<int> handed_ = 0;
};

// Reads from `fd` until `want` bytes have come or a generous bound has passed.
std::string readBytes(int fd, std::size_t want) {
  std::string got;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (got.size() < want && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buf[4096];
    const ssize_t n = ::read(fd, buf, std::min(sizeof buf, want - got.size()));
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

class ClickWatchLoop : public testing::Test {
 protected:
  static void SetUpTestSuite() { std::signal(SIGPIPE, SIG_IGN); }

  void start() {
    result_ = std::async(std::launch::async,
                         [this] { return watch(input_.read, output_.write, presses_, area_); });
  }
  // Waits (up to 10 s) until the loop has taken at least `count` presses from the source.
  int waitUntilHanded(int count) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (presses_.handed() < count && std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
    return presses_.handed();
  }
  // The loop's status once the input has ended; -1 if it did not return in time.
  int finish() {
    input_.closeWrite();
    if (result_.wait_for(10s) != std::future_status::ready) {
      ADD_FAILURE() << "the loop did not end at end of input";
      std::_Exit(1);  // the loop thread cannot be joined; leave rather than hang the suite
    }
    return result_.get();
  }

  Area area_ = normalise(100, 200, 50, 50);
  Pipe input_;
  Pipe output_;
  FakePresses presses_;
  std::future<int> result_;
};

TEST_F(ClickWatchLoop, InputAlreadyEndedEndsAtOnce) {
  input_.closeWrite();
  presses_.press({110, 210});
  EXPECT_EQ(watch(input_.read, output_.write, presses_, area_), 0);
}

TEST_F(ClickWatchLoop, EachPressInsideIsOneLineInOrder) {
  start();
  presses_.press({110.5, 220});
  presses_.press({150, 220});  // outside: no line
  presses_.press({100, 200});
  const std::string first = "10.5 20.0\n0.0 0.0\n";
  EXPECT_EQ(readBytes(output_.read, first.size()), first);
  presses_.press({149, 249});
  EXPECT_EQ(readBytes(output_.read, 10), "49.0 49.0\n");
  EXPECT_EQ(finish(), 0);
}

TEST_F(ClickWatchLoop, FloodOnInputNeitherStopsItNorStarvesPresses) {
  start();
  // The flood goes on until the lines have come: a loop that only drained input would never
  // get to them.
  std::atomic<bool> stop = false;
  std::thread flood([fd = input_.write, &stop] {
    const std::string chunk(64 * 1024, 'x');
    while (!stop && ::write(fd, chunk.data(), chunk.size()) > 0) {
    }
  });
  for (int i = 0; i < 50; ++i) presses_.press({101, 201});
  std::string want;
  for (int i = 0; i < 50; ++i) want += "1.0 1.0\n";
  EXPECT_EQ(readBytes(output_.read, want.size()), want);
  stop = true;
  flood.join();
  EXPECT_EQ(finish(), 0);
}

TEST_F(ClickWatchLoop, ReaderGoneDropsLinesAndWaitsForEndOfInput) {
  output_.closeRead();
  start();
  presses_.press({110, 210});
  presses_.press({111, 211});
  ASSERT_EQ(waitUntilHanded(2), 2);
  // Both presses were handled after the reader went away, and the loop still runs.
  EXPECT_EQ(result_.wait_for(0s), std::future_status::timeout);
  EXPECT_EQ(finish(), 0);
}

// Fills a pipe to the brim so that a click line finds no room; returns the bytes it took.
std::size_t fill(int writeFd) {
  std::size_t filled = 0;
  ::fcntl(writeFd, F_SETPIPE_SZ, 4096);
  const int flags = ::fcntl(writeFd, F_GETFL);
  ::fcntl(writeFd, F_SETFL, flags | O_NONBLOCK);
  const std::string block(4096, '#');
  for (ssize_t n; (n = ::write(writeFd, block.data(), block.size())) > 0;) filled += n;
  while (::write(writeFd, "#", 1) == 1) ++filled;
  ::fcntl(writeFd, F_SETFL, flags);
  return filled;
}

TEST_F(ClickWatchLoop, StalledReaderDoesNotHoldOffEndOfInput) {
  fill(output_.write);
  start();
  presses_.press({110, 210});
  presses_.press({120, 220});
  // The loop has taken a press and holds its line for a reader that does not read.
  ASSERT_GE(waitUntilHanded(1), 1);
  EXPECT_EQ(finish(), 0);
}

TEST_F(ClickWatchLoop, StalledReaderGetsEveryLineInOrderOnceItReads) {
  const std::size_t filled = fill(output_.write);
  start();
  for (int i = 0; i < 20; ++i) presses_.press({100.0 + i, 200});
  ASSERT_EQ(readBytes(output_.read, filled), std::string(filled, '#'));
  std::string want;
  for (int i = 0; i < 20; ++i) want += std::to_string(i) + ".0 0.0\n";
  EXPECT_EQ(readBytes(output_.read, want.size()), want);
  EXPECT_EQ(finish(), 0);
}

}  // namespace
}  // namespace clickwatch
