#pragma once
// The run once the overlays are up, the same on every window system: the overlays' input goes
// through the picker, every press and drag redraws them, and the release that makes a selection
// writes the result on standard output and ends the run. The parent watchdog runs beside it.

#include <sys/types.h>

#include "region-picker/overlays.hpp"
#include "region-picker/picker.hpp"

namespace regionpicker {

// Never returns: every way out ends the process (the event loop's end, too, is a cancellation).
[[noreturn]] void runSelection(Overlays& overlays, Picker& picker, pid_t parent);

}  // namespace regionpicker
