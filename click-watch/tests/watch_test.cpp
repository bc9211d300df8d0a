// The watch on the shared loop: presses in, click lines out. How the loop itself treats input,
// output and a stalled reader is tested with the loop (platform/tests/event_loop_test.cpp).
#include "click-watch/watch.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <future>
#include <mutex>
#include <string>

#include "platform/tests/pipes.hpp"

namespace clickwatch {
namespace {

using namespace std::chrono_literals;
using platform::Point;
using testpipes::fill;
using testpipes::Pipe;
using testpipes::readBytes;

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
    for (Point p : now) onPress(p);
  }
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
};

class ClickWatchLoop : public testing::Test {
 protected:
  static void SetUpTestSuite() { std::signal(SIGPIPE, SIG_IGN); }

  void start() {
    watch(loop_, presses_, area_);
    result_ = std::async(std::launch::async, [this] { return loop_.run(); });
  }
  // The loop's status once the input has ended.
  int finish() {
    input_.closeWrite();
    if (result_.wait_for(10s) != std::future_status::ready) {
      ADD_FAILURE() << "the loop did not end at end of input";
      std::_Exit(1);  // the loop thread cannot be joined; leave rather than hang the suite
    }
    return result_.get();
  }

  platform::Rect area_ = platform::Rect::fromOriginSize(100, 200, 50, 50);
  Pipe input_;
  Pipe output_;
  platform::EventLoop loop_{input_.read, output_.write};
  FakePresses presses_;
  std::future<int> result_;
};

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
