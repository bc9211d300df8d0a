#pragma once
// What the picker needs of the window system: one overlay per monitor covering it exactly and
// in front of everything, the pointer and keyboard input that reaches them, and repainting.

#include <functional>
#include <optional>
#include <vector>

#include "region-picker/picker.hpp"
#include "platform/geometry.hpp"

namespace regionpicker {

class Overlays {
 public:
  virtual ~Overlays() = default;

  // Becomes readable when input may have arrived.
  virtual int fd() const = 0;
  // Whether input has already been read from the descriptor and waits in the client.
  virtual bool buffered() = 0;
  // Hands every input that has arrived, in order, to onInput, without waiting; stops early when
  // onInput returns false.
  virtual void dispatch(const std::function<bool(const Input&)>& onInput) = 0;
  // Repaints every overlay; `selections` holds, per monitor in the desktop's order, the
  // selection as that monitor shows it (none before the press).
  virtual void repaint(const std::vector<std::optional<platform::Rect>>& selections) = 0;
};

}  // namespace regionpicker
