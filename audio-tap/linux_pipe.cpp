#include "audio-tap/linux_pipe.hpp"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <limits>

namespace audiotap {

std::size_t writableWithoutWaiting(int fd) {
  const int size = ::fcntl(fd, F_GETPIPE_SZ);
  if (size < 0) {
    struct stat status {};
    const bool file = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    return file ? std::numeric_limits<std::size_t>::max() : 0;
  }
  int queued = 0;
  if (::ioctl(fd, FIONREAD, &queued) < 0 || queued >= size) return 0;
  return static_cast<std::size_t>(size - queued);
}

}  // namespace audiotap
