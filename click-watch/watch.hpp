#pragma once
// A running click-watch: presses in, click lines out, until the input ends.

#include "click-watch/area.hpp"
#include "platform/event_loop.hpp"
#include "click-watch/press_source.hpp"

namespace clickwatch {

// Adds `presses` to `loop`: every press inside `area` becomes one click line on the loop's
// output, written with one write() and no user-space buffer. The source is held by output: a
// stalled reader leaves further presses queued in the source, in order, and never holds off
// the watching of the input. Once the output is gone, lines are dropped and the end of input
// stays the one way to stop: nothing here stops the loop.
void watch(platform::EventLoop& loop, PressSource& presses, const platform::Rect& area);

}  // namespace clickwatch
