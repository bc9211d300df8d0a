#include "audio-tap/linux_system.hpp"

#include "platform/x11/connection.hpp"
#include "platform/x11/screens.hpp"
#include "platform/wayland/connection.hpp"
#include "platform/window_system.hpp"

namespace audiotap {

LinuxSystem::LinuxSystem(StandardError& endings) : endings_(endings) {}

void LinuxSystem::watchInput() { watchStandardInput(endings_); }

std::variant<Displays, Fault> LinuxSystem::displays() {
  // An X server lost in the middle of the query, or of the connection's handshake: the displays
  // could not be listed.
  platform::x11::onConnectionLost([] { failWith("unavailable"); });
  const std::optional<platform::x11::Desktop> desktop =
      platform::chosenWindowSystem() == platform::WindowSystem::Wayland ? platform::wayland::readDesktop()
                                                                         : platform::x11::readDesktop();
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
