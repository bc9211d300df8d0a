#pragma once
// The overlays on X11: one override-redirect window per RandR monitor, mapped raised, with the
// crosshair cursor, the pointer grabbed and the keyboard on the monitor under the pointer.
// This header does not include Xlib.

#include <memory>
#include <string>
#include <vector>

#include "region-picker/frozen_image.hpp"
#include "region-picker/overlays.hpp"
#include "platform/x11/desktop.hpp"

struct _XDisplay;

namespace regionpicker {

// Shows the overlays, each painted with its monitor's image, before returning. `images` are in
// the order of `desktop.monitors`. The display, the desktop, the images and the hint must outlive
// the overlays (the uploads for later paints are made at the first dispatch() or repaint()).
// `mapping`, when given, is called just before the windows are mapped: up to then nothing of the
// overlays can have reached the screen.
std::unique_ptr<Overlays> showX11Overlays(_XDisplay* display, const platform::x11::Desktop& desktop,
                                          const std::vector<FrozenImage>& images, const std::string& hint,
                                          void (*mapping)() = nullptr);

}  // namespace regionpicker
