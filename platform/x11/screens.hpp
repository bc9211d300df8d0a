#pragma once
// The live desktop of an X server: its RandR monitors read into a Desktop.
// This header does not include Xlib; the connection is Xlib's Display, declared opaque here
// (connection.hpp opens one).

#include <optional>

#include "platform/x11/desktop.hpp"

struct _XDisplay;  // Xlib's Display

namespace platform::x11 {

// The monitors of the screen of `display`, in the server's order (RandR 1.5 monitors, the
// active ones). The id of each is the atom of its name. A server that lists no monitor gives
// the whole screen as one monitor with id 0. nullopt only when the server has no usable screen.
std::optional<Desktop> readDesktop(_XDisplay* display);

// Opens the display that $DISPLAY names, reads its desktop and closes the connection again.
// nullopt when the display cannot be opened.
std::optional<Desktop> readDesktop();

}  // namespace platform::x11
