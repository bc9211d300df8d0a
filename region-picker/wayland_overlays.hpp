#pragma once
// The overlays on Wayland: one full-screen xdg-shell toplevel per output, each showing its
// output's frozen image at the output's scale (through wp_viewporter where the compositor offers
// it, an integer buffer scale otherwise), with the crosshair cursor where the cursor theme has
// one. This header does not include the Wayland headers.

#include <memory>
#include <string>
#include <vector>

#include "region-picker/frozen_image.hpp"
#include "region-picker/linux_shared_memory.hpp"
#include "region-picker/overlays.hpp"
#include "platform/wayland/connection.hpp"

namespace regionpicker {

struct PixelSize {
  int width = 0;
  int height = 0;
};

// The size in device pixels of the buffers of an output's overlay.
PixelSize bufferSize(const platform::wayland::Connection& connection, const platform::wayland::Output& output);

// The memory of each overlay's first buffer, in the order of connection.outputs(), made ready
// from this call on, one thread per output, while the caller goes on (decoding the images).
using OverlayMemory = std::vector<std::unique_ptr<SharedMemoryInAdvance>>;
OverlayMemory prepareOverlayMemory(const platform::wayland::Connection& connection);

// Shows the overlays, each painted with its output's image into the memory prepared for it, and
// returns once the compositor has configured every one of them. `images` are in the order of
// connection.outputs(). The connection, the images and the hint must outlive the overlays.
// `gone` runs (and must not return) when the connection to the compositor breaks.
std::unique_ptr<Overlays> showWaylandOverlays(platform::wayland::Connection& connection,
                                              const std::vector<FrozenImage>& images, OverlayMemory memory,
                                              const std::string& hint, void (*gone)());

}  // namespace regionpicker
