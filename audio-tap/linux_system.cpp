#include "linux_system.hpp"

#include "platform/x11/screens.hpp"
#include "standard_streams.hpp"

namespace audiotap {

void LinuxSystem::watchInput() { watchStandardInput(); }

std::variant<Displays, Fault> LinuxSystem::displays() {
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
