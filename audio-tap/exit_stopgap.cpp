// Stand-in for the shared run ending until its implementation lands on this branch; removed then.
#include <cerrno>

#include "platform/exit.hpp"

namespace platform {

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void endRun(int status, std::string_view line, int fd) {
  if (!line.empty()) writeAll(fd, line);
  ::_exit(status);
}

}  // namespace platform
