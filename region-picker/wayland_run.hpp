#pragma once
// The run of region-picker on a Wayland session, from the decoded manifest on: the outputs, their
// frozen images, the overlays and the event loop, with the same ends as on X11.

#include <sys/types.h>

#include <string>
#include <thread>
#include <vector>

#include "region-picker/manifest.hpp"

namespace regionpicker {

// Never returns. `warmUp` is the label font's warm-up, joined before the first paint; `parent` the
// parent process id recorded at start.
[[noreturn]] void runOnWayland(const std::vector<FrozenScreen>& manifest, const std::string& hint, pid_t parent,
                               std::thread& warmUp);

}  // namespace regionpicker
