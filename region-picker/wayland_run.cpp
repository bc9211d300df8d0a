#include "region-picker/wayland_run.hpp"

#include <unistd.h>

#include <exception>
#include <optional>

#include "region-picker/frozen_image.hpp"
#include "region-picker/picker.hpp"
#include "region-picker/selection_loop.hpp"
#include "region-picker/wayland_overlays.hpp"
#include "platform/deadline.hpp"
#include "platform/exit.hpp"
#include "platform/wayland/connection.hpp"

namespace regionpicker {

namespace {

constexpr int kInputFault = 2;
// A compositor that accepts the connection and never answers.
constexpr unsigned kDisplaySeconds = 5;

[[noreturn]] void inputFault() { platform::endRun(kInputFault); }
[[noreturn]] void cancelled() { platform::endRun(0); }

}  // namespace

void runOnWayland(const std::vector<FrozenScreen>& manifest, const std::string& hint, pid_t parent,
                  std::thread& warmUp) {
  platform::setDeadline(kDisplaySeconds, kInputFault);
  std::unique_ptr<platform::wayland::Connection> connection = platform::wayland::Connection::open();
  if (!connection || connection->compositor() == nullptr || connection->shm() == nullptr ||
      connection->wmBase() == nullptr) {
    inputFault();
  }
  platform::x11::Desktop desktop = connection->desktop();
  if (desktop.monitors.empty()) inputFault();
  platform::cancelDeadline();

  // Each screenshot decoded at its output's size in device pixels, the buffers' size. Meanwhile
  // the compositor makes the windows and their memory is made ready; each output's look is
  // painted as soon as its screenshot is decoded, on the thread that decoded it.
  PendingWaylandOverlays pending(*connection, hint, &cancelled, [&warmUp] { warmUp.join(); });
  std::vector<MonitorPixels> monitors;
  std::vector<double> scales;
  for (const platform::wayland::Output& output : connection->outputs()) {
    monitors.push_back({output.id, output.pixelWidth, output.pixelHeight});
    scales.push_back(output.scale());
  }
  std::optional<std::vector<FrozenImage>> images =
      frozenImagesFor(manifest, monitors, [&pending](std::size_t output, const FrozenImage& image) {
        pending.paintFirstLook(output, image);
      });
  if (!images) inputFault();

  // From here on every end is a cancellation, also the compositor going away.
  platform::setDeadline(kDisplaySeconds, 0);
  std::set_terminate(&cancelled);
  std::unique_ptr<Overlays> overlays = pending.show();
  platform::cancelDeadline();

  Picker picker(std::move(desktop), std::move(scales));
  runSelection(*overlays, picker, parent);
}

}  // namespace regionpicker
