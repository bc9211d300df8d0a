#pragma once
// A bound on how long a helper may wait for the system: a display server that accepts the
// connection and then never answers would otherwise hold a one-shot helper, or the start-up of
// a watcher, for ever. When the deadline passes, the process writes its line (if any) on
// standard error and ends with the given status; cancelDeadline() calls it off.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <string_view>

#include "platform/exit.hpp"

namespace platform {

namespace detail {
inline int deadlineStatus = 1;
inline std::string_view deadlineLine;  // points at a string that lives as long as the process
inline int deadlineFd = -1;  // standard error as it was when the deadline was set: the deadline
                             // may pass while a library's own messages are muted

inline void deadlinePassed(int) {
  endRun(deadlineStatus, deadlineFd >= 0 ? deadlineLine : std::string_view{}, deadlineFd);
}
}  // namespace detail

inline void setDeadline(unsigned seconds, int status, std::string_view line = {}) {
  detail::deadlineStatus = status;
  detail::deadlineLine = line;
  if (!line.empty() && detail::deadlineFd < 0) {
    detail::deadlineFd = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  }
  struct sigaction action {};
  action.sa_handler = &detail::deadlinePassed;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGALRM, &action, nullptr);
  ::alarm(seconds);
}

inline void cancelDeadline() { ::alarm(0); }

}  // namespace platform
