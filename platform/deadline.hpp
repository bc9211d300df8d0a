#pragma once
// A bound on how long a helper may wait for the system: a display server that accepts the
// connection and then never answers would otherwise hold a one-shot helper, or the start-up of
// a watcher, for ever. When the deadline passes, the run ends through its ending (platform/exit.hpp),
// from the handler of SIGALRM on whichever thread takes it; cancelDeadline() calls it off.
// One deadline at a time, for the whole process.

#include <string_view>

namespace platform {

// `ending` runs in a signal handler: it must be async-signal-safe and end the run (endRun is and
// does).
void setDeadline(unsigned seconds, void (*ending)());
// Ends with `status` and `line` (when not empty) on standard error; `line` must live as long as
// the process (a literal).
void setDeadline(unsigned seconds, int status, std::string_view line = {});

// Calls the deadline off. False when it had already passed: its ending is then on its way, and
// whatever the caller was about to write would come after the deadline's line.
bool cancelDeadline();

}  // namespace platform
