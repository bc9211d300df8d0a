#pragma once
// Keeps a library's own messages off standard error: while a QuietStderr lives, descriptor 2
// points at /dev/null. The helpers own every byte of their standard error, but some libraries
// (Xlib on a refused connection, the HEVC decoder under libheif) write there directly with no
// hook to stop them. Single-threaded use only: the descriptor is process-wide.

#include <fcntl.h>
#include <unistd.h>

namespace platform {

class QuietStderr {
 public:
  QuietStderr() : saved_(::dup(STDERR_FILENO)) {
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null >= 0) ::dup2(null, STDERR_FILENO);
    if (null >= 0) ::close(null);
  }
  ~QuietStderr() {
    if (saved_ < 0) return;
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_;
};

}  // namespace platform
