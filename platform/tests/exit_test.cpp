#include "platform/exit.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <future>
#include <string>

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

}  // namespace
}  // namespace platform
