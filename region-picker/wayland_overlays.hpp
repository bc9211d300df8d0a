#pragma once
// The overlays on Wayland: one full-screen xdg-shell toplevel per output, each showing its
// output's frozen image at the output's scale (through wp_viewporter where the compositor offers
// it, an integer buffer scale otherwise), with the crosshair cursor where the cursor theme has
// one. This header does not include the Wayland headers.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "region-picker/frozen_image.hpp"
#include "region-picker/overlays.hpp"
#include "platform/wayland/connection.hpp"

namespace regionpicker {

class WaylandOverlays;

// The overlays made in steps, so that most of the work is done while the images decode.
class PendingWaylandOverlays {
 public:
  // Asks the compositor for one window per output (nothing shows before it is painted) and begins
  // making each first buffer's memory ready, one thread per output. `fontReady` runs once before
  // the first label is painted (the label's font map serves one thread at a time: the font's
  // warm-up, say, joined). The connection and the hint must outlive the overlays; `gone` runs
  // (and must not return) when the connection to the compositor breaks.
  PendingWaylandOverlays(platform::wayland::Connection& connection, const std::string& hint, void (*gone)(),
                         std::function<void()> fontReady);
  ~PendingWaylandOverlays();
  PendingWaylandOverlays(const PendingWaylandOverlays&) = delete;
  PendingWaylandOverlays& operator=(const PendingWaylandOverlays&) = delete;

  // Paints the whole waiting look of an output's overlay (its index in connection.outputs()) with
  // its image, on any thread, several outputs at once, each once. The image must outlive the
  // overlays with its pixels where they are.
  void paintFirstLook(std::size_t output, const FrozenImage& image);

  // Once paintFirstLook() has returned for every output: shows the overlays (one whose memory
  // could not be had is painted as the compositor configures it) and returns them once the
  // compositor has configured every one.
  std::unique_ptr<Overlays> show();

 private:
  std::unique_ptr<WaylandOverlays> overlays_;
};

}  // namespace regionpicker
