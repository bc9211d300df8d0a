#include "audio-tap/linux_pipe.hpp"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <limits>

namespace audiotap {

std::size_t writableWithoutWaiting(int fd) {
  // What the descriptor is does not change; asked once, as this runs for every block. A pipe's
  // size is taken once too: a reader that shrinks its pipe later (rare) may make a write wait.
  static const int pipeSize = ::fcntl(fd, F_GETPIPE_SZ);
  static const bool file = [fd] {
    struct stat status {};
    if (::fstat(fd, &status) != 0) return false;
    return S_ISREG(status.st_mode) || (S_ISCHR(status.st_mode) && status.st_rdev == makedev(1, 3));
  }();
  if (pipeSize < 0) return file ? std::numeric_limits<std::size_t>::max() : 0;
  int queued = 0;
  if (::ioctl(fd, FIONREAD, &queued) < 0 || queued >= pipeSize) return 0;
  return static_cast<std::size_t>(pipeSize - queued);
}

}  // namespace audiotap
