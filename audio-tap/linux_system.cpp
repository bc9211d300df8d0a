#include "audio-tap/linux_system.hpp"

#include "platform/x11/connection.hpp"
#include "platform/x11/screens.hpp"
#include "platform/wayland/connection.hpp"
#include "platform/window_system.hpp"
namespace audiotap {

namespace {
StandardError* endingsOfLostDisplay = nullptr;  // for Xlib's handler, which takes no argument
}  // namespace

LinuxSystem::LinuxSystem(StandardError& endings) : endings_(endings) {}

void LinuxSystem::watchInput() { watchStandardInput(endings_); }

std::variant<Displays, Fault> LinuxSystem::displays() {
  // An X server lost in the middle of the query: the displays could not be listed.
  endingsOfLostDisplay = &endings_;
  platform::x11::onConnectionLost([] { endingsOfLostDisplay->fail("unavailable"); });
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
