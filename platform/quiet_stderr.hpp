#pragma once
// Keeps a library's own messages off standard error while a QuietStderr lives: descriptor 2 points
// at /dev/null. The helpers own every byte of their standard error, but some libraries (Xlib on a
// refused connection, the HEVC decoder under libheif) write there directly with no hook to stop
// them. Any thread, nested or overlapping (see muteStandardError()); the program's own lines and
// endings go to its own standard error and are never muted.

#include "platform/exit.hpp"

namespace platform {

class QuietStderr {
 public:
  QuietStderr() { muteStandardError(); }
  ~QuietStderr() { unmuteStandardError(); }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;
};

}  // namespace platform
