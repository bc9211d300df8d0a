#include "picker.hpp"

#include "result.hpp"

namespace regionpicker {

Picker::Picker(platform::x11::Desktop desktop, double scale)
    : desktop_(std::move(desktop)), scale_(scale) {}

platform::Point Picker::toWindowSystem(platform::Point root) const {
  const platform::x11::Point ws = desktop_.rootToWindowSystem({root.x, root.y});
  return {ws.x, ws.y};
}

Reaction Picker::handle(const Input& input) {
  switch (input.kind) {
    case Input::Kind::Press:
      if (input.button == Button::Right) return Reaction::end();
      if (input.button != Button::Left) return Reaction::nothing();
      anchor_ = current_ = toWindowSystem(input.root);
      sourceScale_ = scale_;
      return Reaction::redraw();
    case Input::Kind::Motion:
      if (!anchor_) return Reaction::nothing();
      current_ = toWindowSystem(input.root);
      return Reaction::redraw();
    case Input::Kind::Release: {
      if (input.button != Button::Left) return Reaction::nothing();
      if (!anchor_) return Reaction::end();
      // The release position, not the last drag position, makes the result.
      std::optional<std::string> result =
          selectionResult(*anchor_, toWindowSystem(input.root), desktop_.desktopTop(), sourceScale_);
      return Reaction::end(result.value_or(std::string{}));
    }
    case Input::Kind::Escape:
    case Input::Kind::ScreensChanged:
      return Reaction::end();
    case Input::Kind::OtherKey:
      return Reaction::nothing();
  }
  return Reaction::nothing();
}

std::optional<platform::Rect> Picker::selectionOn(const platform::x11::Monitor& monitor) const {
  if (!anchor_ || !current_) return std::nullopt;
  const platform::x11::Point a = desktop_.windowSystemToRoot({anchor_->x, anchor_->y});
  const platform::x11::Point c = desktop_.windowSystemToRoot({current_->x, current_->y});
  return platform::Rect::spanning({a.x - monitor.x, a.y - monitor.y}, {c.x - monitor.x, c.y - monitor.y});
}

}  // namespace regionpicker
