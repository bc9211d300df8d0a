#pragma once
// The look of one monitor's overlay: the frozen screenshot stretched to the monitor, a black
// veil over it and, before the press, the hint in a dark pill near the top; from the press on,
// a darker veil with a hole where the selection is and an orange frame around it.

#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/geometry.hpp"

namespace regionpicker {

struct OverlayLook {
  cairo_surface_t* frozen = nullptr;  // the screenshot; stretched to the bounds when sized otherwise
  int frozenWidth = 0;
  int frozenHeight = 0;
  int width = 0;   // the monitor's size in points (pixels on X11)
  int height = 0;
  std::optional<platform::Rect> selection;  // in the monitor's own points, y down; none before the press
  const std::string* hint = nullptr;        // the label's text (none: empty)
  bool label = true;  // false: the waiting look without its label, which paintLabel() adds later
};

// The constants of the look.
inline constexpr double kWaitingVeilAlpha = 0.2;
inline constexpr double kSelectingVeilAlpha = 0.28;
inline constexpr double kPillAlpha = 0.8;
inline constexpr double kLabelBaseline = 72;  // the label's lower edge, below the monitor's top
inline constexpr double kPillPadX = 14;
inline constexpr double kPillPadY = 8;
inline constexpr double kPillRadius = 9;
inline constexpr double kLabelSize = 14;
// The system orange: #FF9500.
inline constexpr double kOrange[3] = {1.0, 149.0 / 255.0, 0.0};

// Paints the whole overlay into `cr`, whose user space is the monitor's points (origin top-left).
void paintOverlay(cairo_t* cr, const OverlayLook& look);

// The waiting look without its label over a frozen image of the monitor's own size, in one pass:
// `count` premultiplied ARGB words of the image made into words of cairo's RGB24 layout, each
// darkened by the veil exactly as paintOverlay() darkens it (top byte 0xFF).
void paintVeiledImage(const std::uint32_t* frozen, std::uint32_t* out, std::size_t count);

// Paints only the label of the waiting look (the pill and the hint) over what `cr` shows.
void paintLabel(cairo_t* cr, const OverlayLook& look);

// The hint as the label shows it: one line (line and paragraph breaks made spaces), no more
// characters than a monitor `width` points wide could show, no more than a few combining marks
// on one character, bytes that are not UTF-8 replaced: the layout's cost stays bounded whatever
// the hint.
std::string labelText(std::string_view hint, int width);

// Loads the label's font once and renders the glyphs of `hint` as the label shows them, at 1 to
// `scales` device pixels a point (X11: 1; Wayland: 2 as well, the usual HiDPI scale), so that the
// first paint waits neither for the font set-up nor for the glyphs.
void warmUpLabelFont(const std::string& hint = "Ag", int scales = 1);

}  // namespace regionpicker
