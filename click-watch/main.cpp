// click-watch x y width height
// Writes "rx ry" on standard output for every mouse-button press inside the rectangle, relative
// to its top-left corner, until standard input reaches end of file.

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <span>
#include <vector>

#include "area.hpp"
#include "platform/deadline.hpp"
#include "platform/standard_streams.hpp"
#include "record_monitor.hpp"
#include "watch.hpp"

namespace {

// The press monitor: installed once, held for the whole life of the process, never taken down.
clickwatch::PressSource* monitor = nullptr;

// The display went away while watching: no press can come any more, but the parent still stops
// the process by closing standard input, and that stays the only way it ends.
[[noreturn]] void waitForEndOfInput() {
  char chunk[64 * 1024];
  for (;;) {
    const ssize_t n = read(STDIN_FILENO, chunk, sizeof chunk);
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) _exit(0);
  }
}

}  // namespace

constexpr unsigned kInstallSeconds = 5;

int main(int argc, char** argv) {
  const std::vector<double> values =
      clickwatch::numbersOf(std::span<char* const>(argv + 1, argc > 0 ? argc - 1 : 0));
  if (values.size() != 4) return 2;
  const clickwatch::Area area = clickwatch::normalise(values[0], values[1], values[2], values[3]);

  platform::keepStandardStreamsOpen();
  // A reader that has gone shows up as EPIPE from write(), not as a signal that ends the process.
  std::signal(SIGPIPE, SIG_IGN);

  // A display server that accepts the connection and never answers gives no monitor either.
  platform::setDeadline(kInstallSeconds, 1);
  monitor = clickwatch::installPressMonitor(&waitForEndOfInput).release();
  if (monitor == nullptr) return 1;
  platform::cancelDeadline();
  return clickwatch::watch(STDIN_FILENO, STDOUT_FILENO, *monitor, area);
}
