#pragma once
// A helper started with one of its standard streams closed would hand that descriptor number to
// the next file it opens, such as the X connection, and its output would land there. /dev/null
// takes the place of each closed standard stream instead. Standard error, as it is then, is kept
// as the program's own (platform/exit.hpp) before anything can mute it.

#include <fcntl.h>
#include <unistd.h>

#include "platform/exit.hpp"

namespace platform {

inline void keepStandardStreamsOpen() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0) continue;
    const int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
  }
  keepOwnStandardError();
}

}  // namespace platform
