// region-picker [hint]
// Reads a manifest of frozen screenshots (one per display) on standard input, covers every
// monitor with its screenshot, lets the user drag out a rectangle and writes it as one compact
// JSON object on standard output. Status 2 for any fault of the input (nothing shown), 0 for
// everything else; nothing is ever written on standard error.

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <exception>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "region-picker/frozen_image.hpp"
#include "region-picker/manifest.hpp"
#include "region-picker/painting.hpp"
#include "region-picker/picker.hpp"
#include "region-picker/selection_loop.hpp"
#include "platform/deadline.hpp"
#include "platform/exit.hpp"
#include "platform/huge_pages.hpp"
#include "platform/quiet_stderr.hpp"
#include "platform/standard_streams.hpp"
#include "platform/x11/connection.hpp"
#include "platform/x11/screens.hpp"
#include "region-picker/standard_input.hpp"
#include "region-picker/x11_overlays.hpp"
#include "region-picker/wayland_run.hpp"
#include "platform/window_system.hpp"

namespace {

constexpr int kInputFault = 2;
// A display server that accepts the connection and never answers.
constexpr unsigned kDisplaySeconds = 5;

// Until the overlays can be on the screen every failure is a fault of the input (nothing was
// shown); from their mapping on, every end is a cancellation. The one ending of every failure,
// the X server's loss and silence included; it may run in a signal handler (the deadline).
std::atomic<int> failureStatus = kInputFault;

[[noreturn]] void fail() { platform::endRun(failureStatus.load()); }
void overlaysMapping() { failureStatus.store(0); }

}  // namespace

int main(int argc, char** argv) {
  platform::keepStandardStreamsOpen();
  // The screenshots' buffers are wanted once, soon after the start, and never again: on small
  // pages, on either window system. Huge pages win only when they were freed a moment ago (runs
  // back to back); on a virtual machine whose host takes back free memory in 2 MiB blocks, a
  // user's single run, seconds after the last, would meet cold ones, each a fault on the host.
  platform::preferSmallPages();
#if !defined(__SANITIZE_ADDRESS__)
  // Nothing is ever written on standard error, also not by the libraries (fontconfig without a
  // configuration, GLib's warnings); a checked build keeps its own reports visible there.
  const platform::QuietStderr quietLibraries;
#endif
  std::signal(SIGPIPE, SIG_IGN);
  std::set_terminate(&fail);  // no message from the C++ runtime either

  const std::string hint = argc > 1 ? argv[1] : "";
  // The label's fonts load while the manifest arrives.
  const bool wayland = platform::chosenWindowSystem() == platform::WindowSystem::Wayland;
  std::thread warmUp(&regionpicker::warmUpLabelFont, std::cref(hint), wayland ? 2 : 1);
  const pid_t parent = getppid();

  std::optional<regionpicker::InputBytes> input = regionpicker::readToEnd(STDIN_FILENO);
  if (!input) fail();
  std::optional<std::vector<regionpicker::FrozenScreen>> manifest =
      regionpicker::decodeManifest(input->data.get(), input->size);
  if (!manifest) fail();

  // A Wayland session has its own run, with the same ends.
  if (wayland) {
    regionpicker::runOnWayland(*manifest, hint, parent, warmUp);
  }

  platform::x11::onConnectionLost(&fail);
  platform::setDeadline(kDisplaySeconds, &fail);
  std::unique_ptr<platform::x11::Connection> connection = platform::x11::Connection::open();
  if (!connection) fail();
  std::optional<platform::x11::Desktop> desktop = platform::x11::readDesktop(connection->display());
  if (!desktop || desktop->monitors.empty()) fail();
  platform::cancelDeadline();

  std::vector<regionpicker::MonitorPixels> monitors;
  for (const platform::x11::Monitor& m : desktop->monitors) monitors.push_back({m.id, m.width, m.height});
  std::optional<std::vector<regionpicker::FrozenImage>> images = regionpicker::frozenImagesFor(*manifest, monitors);
  if (!images) fail();
  warmUp.join();

  platform::setDeadline(kDisplaySeconds, &fail);
  std::unique_ptr<regionpicker::Overlays> overlays =
      regionpicker::showX11Overlays(connection->display(), *desktop, *images, hint, &overlaysMapping);
  platform::cancelDeadline();

  regionpicker::Picker picker(*desktop);
  regionpicker::runSelection(*overlays, picker, parent);
}
