// click-watch x y width height
// Writes "rx ry" on standard output for every mouse-button press inside the rectangle, relative
// to its top-left corner, until standard input reaches end of file.

#include <unistd.h>

#include <csignal>
#include <span>
#include <vector>

#include "click-watch/area.hpp"
#include "platform/deadline.hpp"
#include "platform/event_loop.hpp"
#include "platform/exit.hpp"
#include "platform/geometry.hpp"
#include "platform/standard_streams.hpp"
#include "click-watch/x11_record_monitor.hpp"
#include "click-watch/watch.hpp"

namespace {

// The press monitor: installed once, held for the whole life of the process, never taken down.
clickwatch::PressSource* monitor = nullptr;

// The display went away while watching: no press can come any more, but the parent still stops
// the process by closing standard input, and that stays the only way it ends.
[[noreturn]] void displayGone() {
  platform::waitForEndOfInput(STDIN_FILENO);
  platform::endRun(0);
}

}  // namespace

constexpr unsigned kInstallSeconds = 5;

int main(int argc, char** argv) {
  const std::vector<double> values =
      clickwatch::numbersOf(std::span<char* const>(argv + 1, argc > 0 ? argc - 1 : 0));
  if (values.size() != 4) platform::endRun(2);
  const platform::Rect area =
      platform::Rect::fromOriginSize(values[0], values[1], values[2], values[3]);

  platform::keepStandardStreamsOpen();
  // A reader that has gone shows up as EPIPE from write(), not as a signal that ends the process.
  std::signal(SIGPIPE, SIG_IGN);

  // A display server that accepts the connection and never answers gives no monitor either.
  platform::setDeadline(kInstallSeconds, 1);
  monitor = clickwatch::installPressMonitor(&displayGone).release();
  if (monitor == nullptr) platform::endRun(1);
  platform::cancelDeadline();

  platform::EventLoop loop(STDIN_FILENO, STDOUT_FILENO);
  clickwatch::watch(loop, *monitor, area);
  platform::endRun(loop.run());
}
