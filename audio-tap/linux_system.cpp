#include "linux_system.hpp"

#include "platform/exit.hpp"
#include "platform/x11/connection.hpp"
#include "platform/x11/screens.hpp"
#include "standard_streams.hpp"

namespace audiotap {

void LinuxSystem::watchInput() { watchStandardInput(); }

std::variant<Displays, Fault> LinuxSystem::displays() {
  // An X server lost in the middle of the query: the displays could not be listed.
  platform::x11::onConnectionLost([] { platform::endRun(1, "ERROR unavailable\n"); });
  const std::optional<platform::x11::Desktop> desktop = platform::x11::readDesktop();
  if (!desktop) return Fault::other;
  Displays displays;
  for (const auto& monitor : desktop->monitors) displays.ids.push_back(monitor.id);
  displays.main = desktop->main().id;
  return displays;
}

std::optional<Fault> LinuxSystem::startCapture(std::uint32_t, CaptureSink& sink) {
  return capture_.start(sink);
}

}  // namespace audiotap
