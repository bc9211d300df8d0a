#include "platform/event_loop.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/tests/pipes.hpp"

namespace platform {
namespace {

using namespace std::chrono_literals;
using testpipes::fill;
using testpipes::Pipe;
using testpipes::readBytes;

// Blocks handed in by the test from its own thread, as a sound server or an X connection hands
// events: a byte on a pipe wakes the loop, and each event becomes one block on its output.
class FakeSource {
 public:
  FakeSource() { ::fcntl(wake_.read, F_SETFL, O_NONBLOCK); }

  EventLoop::Source source(EventLoop& loop, bool heldByOutput = true) {
    return {.fd = wake_.read,
            .onReadable = [this, &loop] { dispatch(loop); },
            .buffered = {},
            .heldByOutput = heldByOutput};
  }
  void post(std::string block) {
    {
      std::lock_guard lock(mutex_);
      queued_.push_back(std::move(block));
    }
    ASSERT_EQ(::write(wake_.write, "!", 1), 1);
  }
  int handed() const { return handed_.load(); }
  // Waits (up to 10 s) until the loop has taken at least `count` events from the source.
  int waitUntilHanded(int count) const {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (handed() < count && std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
    return handed();
  }

 private:
  void dispatch(EventLoop& loop) {
    char buf[256];
    while (::read(wake_.read, buf, sizeof buf) > 0) {
    }
    std::deque<std::string> now;
    {
      std::lock_guard lock(mutex_);
      now.swap(queued_);
    }
    for (std::string& block : now) {
      loop.send(std::move(block));
      ++handed_;
    }
  }

  Pipe wake_;
  std::mutex mutex_;
  std::deque<std::string> queued_;
  std::atomic<int> handed_ = 0;
};

class EventLoopTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { std::signal(SIGPIPE, SIG_IGN); }

  void start() {
    result_ = std::async(std::launch::async, [this] { return loop_.run(); });
  }
  // run()'s status once it has returned by itself; -1 if it did not return in time.
  int result() {
    if (result_.wait_for(10s) != std::future_status::ready) {
      ADD_FAILURE() << "the loop did not end";
      std::_Exit(1);  // the loop thread cannot be joined; leave rather than hang the suite
    }
    return result_.get();
  }
  // run()'s status once the input has ended.
  int finish() {
    input_.closeWrite();
    return result();
  }
  bool running() { return result_.wait_for(0s) == std::future_status::timeout; }

  Pipe input_;
  Pipe output_;
  EventLoop loop_{input_.read, output_.write};
  FakeSource events_;
  std::future<int> result_;
};

TEST_F(EventLoopTest, EndOfInputWinsOverAReadySource) {
  loop_.add(events_.source(loop_));
  events_.post("block\n");
  input_.closeWrite();
  EXPECT_EQ(loop_.run(), 0);
  EXPECT_EQ(events_.handed(), 0);
}

TEST_F(EventLoopTest, BlocksGoOutWholeAndInOrder) {
  loop_.add(events_.source(loop_));
  start();
  events_.post("first\n");
  events_.post("second\n");
  events_.post(std::string(3000, 'b'));
  const std::string want = "first\nsecond\n" + std::string(3000, 'b');
  EXPECT_EQ(readBytes(output_.read, want.size()), want);
  events_.post("last\n");
  EXPECT_EQ(readBytes(output_.read, 5), "last\n");
  EXPECT_EQ(finish(), 0);
}

TEST_F(EventLoopTest, FloodOnInputNeitherEndsItNorStarvesSources) {
  loop_.add(events_.source(loop_));
  start();
  // The flood goes on until the blocks have come: a loop that only drained input would never
  // get to them.
  std::atomic<bool> stop = false;
  std::thread flood([fd = input_.write, &stop] {
    const std::string chunk(64 * 1024, 'x');
    while (!stop && ::write(fd, chunk.data(), chunk.size()) > 0) {
    }
  });
  for (int i = 0; i < 50; ++i) events_.post("1.0 1.0\n");
  std::string want;
  for (int i = 0; i < 50; ++i) want += "1.0 1.0\n";
  EXPECT_EQ(readBytes(output_.read, want.size()), want);
  stop = true;
  flood.join();
  EXPECT_EQ(finish(), 0);
}

TEST_F(EventLoopTest, ReaderGoneDropsBlocksAndRunsOnUntilEndOfInput) {
  output_.closeRead();
  loop_.add(events_.source(loop_));
  start();
  events_.post("a\n");
  events_.post("b\n");
  ASSERT_EQ(events_.waitUntilHanded(2), 2);
  // Both events were handled after the reader went away, and the loop still runs.
  EXPECT_TRUE(running());
  EXPECT_EQ(finish(), 0);
  EXPECT_TRUE(loop_.outputGone());
}

TEST_F(EventLoopTest, StalledReaderDoesNotHoldOffEndOfInput) {
  fill(output_.write);
  loop_.add(events_.source(loop_));
  start();
  events_.post("a\n");
  events_.post("b\n");
  // The loop has taken an event and holds its block for a reader that does not read.
  ASSERT_GE(events_.waitUntilHanded(1), 1);
  EXPECT_EQ(finish(), 0);
}

TEST_F(EventLoopTest, StalledReaderGetsEveryBlockInOrderOnceItReads) {
  const std::size_t filled = fill(output_.write);
  loop_.add(events_.source(loop_));
  start();
  std::string want;
  for (int i = 0; i < 20; ++i) {
    events_.post(std::to_string(i) + "\n");
    want += std::to_string(i) + "\n";
  }
  ASSERT_EQ(readBytes(output_.read, filled), std::string(filled, '#'));
  EXPECT_EQ(readBytes(output_.read, want.size()), want);
  EXPECT_EQ(finish(), 0);
}

TEST_F(EventLoopTest, WaitingBlockHoldsOnlyTheSourcesHeldByOutput) {
  fill(output_.write);
  FakeSource other;
  loop_.add(events_.source(loop_, true));
  loop_.add(other.source(loop_, false));
  start();
  events_.post("held 1\n");
  ASSERT_EQ(events_.waitUntilHanded(1), 1);
  // A block waits now: the held source's next event stays in it, the other source's are taken.
  events_.post("held 2\n");
  for (int i = 0; i < 5; ++i) other.post("other\n");
  EXPECT_EQ(other.waitUntilHanded(5), 5);
  EXPECT_EQ(events_.handed(), 1);
  EXPECT_EQ(finish(), 0);
}

TEST_F(EventLoopTest, BufferedEventsRunWithoutTheirDescriptor) {
  // Events a library has read ahead into user space: its descriptor never becomes readable.
  Pipe silent;
  std::deque<std::string> readAhead = {"one\n", "two\n", "three\n"};
  loop_.add({.fd = silent.read,
             .onReadable =
                 [&] {
                   if (readAhead.empty()) return;
                   loop_.send(readAhead.front());
                   readAhead.pop_front();
                 },
             .buffered = [&] { return !readAhead.empty(); },
             .heldByOutput = true});
  start();
  EXPECT_EQ(readBytes(output_.read, 14), "one\ntwo\nthree\n");
  EXPECT_EQ(finish(), 0);
}

TEST_F(EventLoopTest, StopFromAHandlerEndsTheRunWithItsStatus) {
  loop_.add({.fd = input_.read,  // any readable descriptor will do; input is watched as well
             .onReadable = [&] { loop_.stop(7); },
             .buffered = {},
             .heldByOutput = true});
  ASSERT_EQ(::write(input_.write, "x", 1), 1);
  EXPECT_EQ(loop_.run(), 7);
}

TEST(EventLoopTimer, TicksOncePerPeriodWithNoInputWatched) {
  Pipe output;
  EventLoop loop(-1, output.write);
  int ticks = 0;
  const auto started = std::chrono::steady_clock::now();
  loop.every(20ms, [&] {
    if (++ticks == 5) loop.stop(3);
  });
  EXPECT_EQ(loop.run(), 3);
  EXPECT_EQ(ticks, 5);
  // No tick comes before its period is up.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 5 * 20ms);
}

TEST_F(EventLoopTest, TimerTicksWhileABlockWaitsForRoom) {
  fill(output_.write);
  loop_.add(events_.source(loop_));
  int ticks = 0;
  loop_.every(10ms, [&] {
    if (events_.handed() > 0 && ++ticks == 3) loop_.stop(4);
  });
  start();
  events_.post("stuck\n");
  EXPECT_EQ(result(), 4);
}

TEST_F(EventLoopTest, TimerCanBeReplacedFromItsOwnTick) {
  std::vector<int> seen;
  loop_.every(5ms, [&] {
    seen.push_back(1);
    loop_.every(5ms, [&] {
      seen.push_back(2);
      loop_.stop(0);
    });
  });
  EXPECT_EQ(loop_.run(), 0);
  EXPECT_EQ(seen, (std::vector<int>{1, 2}));
}

// CPU time of the calling thread so far.
std::chrono::nanoseconds threadCpu() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// A parent may hand over a non-blocking standard input; waiting for its end must not spin.
TEST(WaitForEndOfInput, NonBlockingInputWaitsInPoll) {
  Pipe input;
  ::fcntl(input.read, F_SETFL, O_NONBLOCK);
  auto waited = std::async(std::launch::async, [&] {
    platform::waitForEndOfInput(input.read);
    return threadCpu();
  });
  ASSERT_EQ(::write(input.write, "some bytes", 10), 10);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(waited.wait_for(0s), std::future_status::timeout);
  input.closeWrite();
  ASSERT_EQ(waited.wait_for(10s), std::future_status::ready);
  // A spinning reader would have spent most of the 200 ms on a core.
  EXPECT_LT(waited.get(), 20ms);
}

}  // namespace
}  // namespace platform
