#include "platform/exit.hpp"

#include <cerrno>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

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
  if (!line.empty()) (void)writeAll(fd, line);
#if defined(__SANITIZE_ADDRESS__)
  // The leak checker runs from exit(), which _exit() skips: a checked build runs it here, so a run
  // that ends through endRun is checked like one that returns from main.
  __lsan_do_leak_check();
#endif
  ::_exit(status);
}

}  // namespace platform
