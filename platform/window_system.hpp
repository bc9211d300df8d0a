#pragma once
// Which window system a helper speaks to, chosen once at start: Wayland when the session has a
// Wayland display ($WAYLAND_DISPLAY set and not empty), X11 otherwise. HELPERS_WINDOW_SYSTEM
// forces either ("wayland" or "x11"); any other value of it is ignored.

namespace platform {

enum class WindowSystem { X11, Wayland };

WindowSystem chosenWindowSystem();

}  // namespace platform
