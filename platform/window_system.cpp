#include "platform/window_system.hpp"

#include <cstdlib>
#include <string_view>

namespace platform {

WindowSystem chosenWindowSystem() {
  const char* forced = std::getenv("HELPERS_WINDOW_SYSTEM");
  if (forced != nullptr) {
    const std::string_view value(forced);
    if (value == "wayland") return WindowSystem::Wayland;
    if (value == "x11") return WindowSystem::X11;
  }
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return wayland != nullptr && *wayland != '\0' ? WindowSystem::Wayland : WindowSystem::X11;
}

}  // namespace platform
