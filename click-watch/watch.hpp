#pragma once
// The loop of a running click-watch: presses in, click lines out, until the input ends.

#include "area.hpp"
#include "press_source.hpp"

namespace clickwatch {

// Waits in one poll() on `input` and on `presses`, or on `output` instead while a line waits for
// room (further presses stay queued in the source meanwhile, in order).
// Every press inside `area` becomes one click line, written with one write() and no user-space
// buffer. Bytes on `input` are read in chunks and dropped; its end of file (or a read error)
// returns 0. A stalled reader holds further presses back in the press source, never the
// watching of `input`. Once `output` is gone (EPIPE or any other write error) lines are dropped
// and the loop goes on until the end of `input`, which stays the one way to stop it.
// Returns 1 only if poll() itself fails.
int watch(int input, int output, PressSource& presses, const Area& area);

}  // namespace clickwatch
