#include "platform/exit.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <future>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "platform/deadline.hpp"
#include "platform/quiet_stderr.hpp"
#include "platform/tests/pipes.hpp"

namespace platform {
namespace {

using testpipes::Pipe;
using testpipes::readBytes;

TEST(WriteAll, GoesOnAfterPartialWritesUntilAllIsWritten) {
  Pipe pipe;
  ::fcntl(pipe.write, F_SETPIPE_SZ, 4096);
  const std::string bytes(100'000, 'z');  // far more than the pipe holds at once
  auto read = std::async(std::launch::async, [&] { return readBytes(pipe.read, bytes.size()); });
  EXPECT_TRUE(writeAll(pipe.write, bytes));
  EXPECT_EQ(read.get(), bytes);
}

TEST(WriteAll, FalseOnceTheReaderIsGone) {
  std::signal(SIGPIPE, SIG_IGN);
  Pipe pipe;
  pipe.closeRead();
  EXPECT_FALSE(writeAll(pipe.write, "line\n"));
  EXPECT_FALSE(writeAll(-1, "line\n"));
  EXPECT_TRUE(writeAll(-1, ""));
}

// The line arrives whole in one read: it went out in one write, before the status.
TEST(EndRun, WritesTheLineThenEndsWithTheStatus) {
  Pipe pipe;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) endRun(3, "the one line\n", pipe.write);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  char buf[64];
  const ssize_t n = ::read(pipe.read, buf, sizeof buf);
  EXPECT_EQ(std::string(buf, n > 0 ? n : 0), "the one line\n");
}

TEST(EndRun, NoLineWritesNothing) {
  Pipe pipe;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) endRun(0, {}, pipe.write);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  pipe.closeWrite();
  EXPECT_EQ(readBytes(pipe.read, 1), "");
}

// How a child process ended and what it wrote on its standard error.
struct Ended {
  int status = -1;  // the exit status; -1 when it did not exit on its own within a generous bound
  std::string standardError;
};

// Runs `body` in a child process whose standard error is a pipe; the body ends the run itself.
template <class Body>
Ended inChild(Body body) {
  Pipe pipe;
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(pipe.write, STDERR_FILENO);
    body();
    ::_exit(99);
  }
  pipe.closeWrite();
  Ended ended;
  // Until the child's end closes the pipe (or a generous bound passes).
  ended.standardError = readBytes(pipe.read, std::numeric_limits<std::size_t>::max());
  int status = 0;
  for (int tries = 0; tries < 1000 && ::waitpid(child, &status, WNOHANG) == 0; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (::waitpid(child, &status, WNOHANG) == 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    return ended;
  }
  if (WIFEXITED(status)) ended.status = WEXITSTATUS(status);
  return ended;
}

// A library muted at the moment of the ending (descriptor 2 is /dev/null) does not mute the
// program's own line, whether the run ends on a thread or in the deadline's signal handler.
TEST(OwnStandardError, TheEndingsLineGetsOutWhileALibraryIsMuted) {
  const Ended onThread = inChild([] {
    keepOwnStandardError();
    const QuietStderr quiet;
    (void)writeAll(STDERR_FILENO, "the library's own complaint\n");
    writeLine("READY\n");
    std::thread([] { endRun(1, "ERROR unavailable\n"); }).join();
  });
  EXPECT_EQ(onThread.status, 1);
  EXPECT_EQ(onThread.standardError, "READY\nERROR unavailable\n");

  const Ended byDeadline = inChild([] {
    keepOwnStandardError();
    const QuietStderr quiet;
    setDeadline(1, 1, "ERROR unavailable\n");
    for (;;) ::pause();
  });
  EXPECT_EQ(byDeadline.status, 1);
  EXPECT_EQ(byDeadline.standardError, "ERROR unavailable\n");
}

// Mutes that overlap without nesting (two threads, each muting around a library call) leave
// standard error muted until the last one ends, and then as it was.
TEST(OwnStandardError, OverlappingMutesRestoreStandardErrorAfterTheLast) {
  const Ended ended = inChild([] {
    auto first = std::make_unique<QuietStderr>();
    auto second = std::make_unique<QuietStderr>();
    first.reset();
    (void)writeAll(STDERR_FILENO, "still muted\n");
    second.reset();
    (void)writeAll(STDERR_FILENO, "restored\n");
    endRun(0);
  });
  EXPECT_EQ(ended.status, 0);
  EXPECT_EQ(ended.standardError, "restored\n");
}

// Several threads writing lines and ending at once, and a deadline passing among them: the
// output is whole lines, the first ending's line is the last one, and the status is its own.
TEST(EndRun, TheFirstEndingWinsAndNothingFollowsIt) {
  for (int round = 0; round < 20; ++round) {
    const Ended ended = inChild([] {
      keepOwnStandardError();
      std::atomic<bool> go{false};
      std::vector<std::thread> threads;
      for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&go, i] {
          while (!go.load()) std::this_thread::yield();
          for (int n = 0; n < 50; ++n) writeLine("a line of thread " + std::to_string(i) + "\n");
          const std::string line = "the end of thread " + std::to_string(i) + "\n";
          endRun(10 + i, line);
        });
      }
      setDeadline(1, 20, "the deadline\n");  // only if every thread were stuck
      go.store(true);
      for (;;) ::pause();
    });
    ASSERT_GE(ended.status, 10) << ended.standardError;
    ASSERT_LT(ended.status, 14) << ended.standardError;
    const std::string last = "the end of thread " + std::to_string(ended.status - 10) + "\n";
    ASSERT_TRUE(ended.standardError.ends_with(last)) << ended.standardError;
    // Every line before the last is whole: lines went out one at a time, in one write each.
    const std::string before = ended.standardError.substr(0, ended.standardError.size() - last.size());
    for (std::size_t at = 0; at < before.size();) {
      const std::size_t feed = before.find('\n', at);
      ASSERT_NE(feed, std::string::npos) << "a line cut short: " << before.substr(at);
      ASSERT_TRUE(before.compare(at, 17, "a line of thread ") == 0 && feed - at == 18)
          << "not a whole line: " << before.substr(at, feed - at);
      at = feed + 1;
    }
  }
}

// The deadline's signal handler may come while a thread is writing a line: it waits for the line,
// never for ever, and ends the run with its own.
TEST(Deadline, EndsTheRunAmongLinesAndCanBeCalledOff) {
  const Ended passed = inChild([] {
    keepOwnStandardError();
    std::thread([] {
      for (;;) writeLine("busy\n");
    }).detach();
    setDeadline(1, 3, "the deadline\n");
    for (;;) ::pause();
  });
  EXPECT_EQ(passed.status, 3);
  EXPECT_TRUE(passed.standardError.ends_with("busy\nthe deadline\n")) << passed.standardError.substr(0, 64);

  const Ended calledOff = inChild([] {
    setDeadline(1, 3, "the deadline\n");
    const bool inTime = cancelDeadline();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    endRun(inTime ? 0 : 4);
  });
  EXPECT_EQ(calledOff.status, 0);
  EXPECT_EQ(calledOff.standardError, "");
}

}  // namespace
}  // namespace platform
