#pragma once
// The selection: one press, drags and a release shared by every monitor's overlay, and the
// ways a run ends. Input arrives in root coordinates (as the X server reports the pointer, the
// same for every monitor, so a drag across monitors is one selection); the selection is held in
// window-system space and the result made in global display space.

#include <optional>
#include <string>
#include <vector>

#include "platform/geometry.hpp"
#include "platform/x11/desktop.hpp"

namespace regionpicker {

enum class Button { Left, Right, Other };

struct Input {
  // Unreachable: the window system cannot bring the user's input to the overlays (another client
  // holds both the pointer and the keyboard for good); the run ends as a cancellation.
  enum class Kind { Press, Motion, Release, Escape, OtherKey, ScreensChanged, Unreachable };
  Kind kind = Kind::Motion;
  platform::Point root;  // Press, Motion, Release
  Button button = Button::Left;  // Press, Release
};

struct Reaction {
  enum class Kind { Nothing, Redraw, End };
  Kind kind = Kind::Nothing;
  std::string output;  // End: the bytes for standard output, often none; the status is 0

  static Reaction nothing() { return {}; }
  static Reaction redraw() { return {Kind::Redraw, {}}; }
  static Reaction end(std::string output = {}) { return {Kind::End, std::move(output)}; }
};

// The monitor that shows the pixel at `root`: the first in the desktop's order whose area
// contains it (its left and top rows in, its right and bottom edges out); none in a gap.
std::optional<std::size_t> monitorAt(const platform::x11::Desktop& desktop, platform::Point root);

class Picker {
 public:
  // `scale`: device pixels per point of every monitor (1 on X11, where a point is a pixel).
  explicit Picker(platform::x11::Desktop desktop, double scale = 1.0);
  // `monitorScales`: device pixels per point of each monitor, in the desktop's order (Wayland,
  // where outputs differ); a press takes the scale of the monitor it falls on.
  Picker(platform::x11::Desktop desktop, std::vector<double> monitorScales);

  Reaction handle(const Input& input);

  // The selection as `monitor` shows it, in its own pixels (origin at its top-left corner, y
  // down); nullopt before the press. It may lie partly or wholly outside the monitor.
  std::optional<platform::Rect> selectionOn(const platform::x11::Monitor& monitor) const;

  const platform::x11::Desktop& desktop() const { return desktop_; }

 private:
  platform::Point toWindowSystem(platform::Point root) const;

  platform::x11::Desktop desktop_;
  double scale_;
  std::vector<double> monitorScales_;
  std::optional<platform::Point> anchor_;   // window-system space
  std::optional<platform::Point> current_;  // window-system space
  double sourceScale_ = 1.0;
};

}  // namespace regionpicker
