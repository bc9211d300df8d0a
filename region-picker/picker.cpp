/*
 * Turns pointer and key input into one selection shared by every monitor, answering each input
 * with nothing, redraw or end. A left press sets both corners and picks the scale, motion moves
 * only the second corner, and a left release builds the result from the anchor and its own
 * position. Corners are stored in window-system space and converted back to root space when a
 * monitor asks for its view.
 */
#include "region-picker/picker.hpp"

#include "region-picker/result.hpp"

namespace regionpicker {

std::optional<std::size_t> monitorAt(const platform::x11::Desktop& desktop, platform::Point root) {
  for (std::size_t i = 0; i < desktop.monitors.size(); ++i) {
    const platform::x11::Monitor& m = desktop.monitors[i];
    // Where monitors overlap, as mirrored ones do, the lower index wins.
    if (platform::Rect::fromOriginSize(m.x, m.y, m.width, m.height).contains(root)) return i;
  }
  return std::nullopt;
}

Picker::Picker(platform::x11::Desktop desktop, double scale)
    : desktop_(std::move(desktop)), scale_(scale) {}

Picker::Picker(platform::x11::Desktop desktop, std::vector<double> monitorScales)
    : desktop_(std::move(desktop)), scale_(1.0), monitorScales_(std::move(monitorScales)) {}

platform::Point Picker::toWindowSystem(platform::Point root) const {
  const auto ws = desktop_.rootToWindowSystem({root.x, root.y});
  return {ws.x, ws.y};
}

Reaction Picker::handle(const Input& input) {
  switch (input.kind) {
    case Input::Kind::Press:
      if (input.button == Button::Right) return Reaction::end();
      if (input.button != Button::Left) return Reaction::nothing();
      anchor_ = current_ = toWindowSystem(input.root);
      // The common scale stands when the press falls in a gap or its monitor has no entry in
      // monitorScales_.
      sourceScale_ = scale_;
      if (const std::optional<std::size_t> on = monitorAt(desktop_, input.root);
          on && *on < monitorScales_.size()) {
        sourceScale_ = monitorScales_[*on];
      }
      return Reaction::redraw();
    case Input::Kind::Motion:
      if (!anchor_) return Reaction::nothing();
      current_ = toWindowSystem(input.root);
      return Reaction::redraw();
    case Input::Kind::Release: {
      if (input.button != Button::Left) return Reaction::nothing();
      // A left release with no press before it ends the run with empty output.
      if (!anchor_) return Reaction::end();
      // The release position, not the last drag position, makes the result.
      std::optional<std::string> result =
          selectionResult(*anchor_, toWindowSystem(input.root), desktop_.desktopTop(), sourceScale_);
      // A refused selection becomes empty output, so a plain click ends the run just as Escape
      // does.
      return Reaction::end(result.value_or(std::string{}));
    }
    case Input::Kind::Escape:
    case Input::Kind::ScreensChanged:
    case Input::Kind::Unreachable:
      return Reaction::end();
    case Input::Kind::OtherKey:
      return Reaction::nothing();
  }
  return Reaction::nothing();
}

std::optional<platform::Rect> Picker::selectionOn(const platform::x11::Monitor& monitor) const {
  if (!anchor_ || !current_) return std::nullopt;
  const auto a = desktop_.windowSystemToRoot({anchor_->x, anchor_->y});
  const auto c = desktop_.windowSystemToRoot({current_->x, current_->y});
  // Root coordinates less the monitor's origin: a corner at root x 2000 is at 80 on a monitor that
  // starts at 1920.
  return platform::Rect::spanning({a.x - monitor.x, a.y - monitor.y}, {c.x - monitor.x, c.y - monitor.y});
}

}  // namespace regionpicker
