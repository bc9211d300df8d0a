#pragma once
// What the watch loop needs from the platform: a descriptor to wait on and a way to collect the
// presses that have arrived, already in global display space.

#include <functional>

#include "platform/geometry.hpp"

namespace clickwatch {

class PressSource {
 public:
  virtual ~PressSource() = default;
  // Becomes readable when presses may have arrived.
  virtual int fd() const = 0;
  // Hands every press that has arrived, in order, to onPress; returns without waiting.
  virtual void dispatch(const std::function<void(platform::Point)>& onPress) = 0;
};

}  // namespace clickwatch
