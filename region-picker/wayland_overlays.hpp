#pragma once
// The overlays on Wayland: one full-screen xdg-shell toplevel per output, each showing its
// output's frozen image at the output's scale (through wp_viewporter where the compositor offers
// it, an integer buffer scale otherwise), with the crosshair cursor where the cursor theme has
// one. This header does not include the Wayland headers.

#include <memory>
#include <string>
#include <vector>

#include "region-picker/frozen_image.hpp"
#include "region-picker/overlays.hpp"
#include "platform/wayland/connection.hpp"

namespace regionpicker {

// Shows the overlays, each painted with its output's image, and returns once the compositor has
// configured every one of them. `images` are in the order of connection.outputs(). The
// connection, the images and the hint must outlive the overlays. `gone` runs (and must not
// return) when the connection to the compositor breaks.
std::unique_ptr<Overlays> showWaylandOverlays(platform::wayland::Connection& connection,
                                              const std::vector<FrozenImage>& images, const std::string& hint,
                                              void (*gone)());

}  // namespace regionpicker
