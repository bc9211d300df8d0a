#pragma once
// The one way a run ends, and the one owner of the program's standard error.
//
// Standard error as the process found it is kept on a descriptor of its own, saved before any
// library is muted: the program's lines always go there, so muting a library (descriptor 2 made
// /dev/null) never mutes them. A run ends once: whichever thread (or signal handler) begins an
// ending first is the one the process ends with; a later ending, or a line that comes after an
// ending has begun, waits for the process to end. Lines go out whole, in one write, one at a
// time. Nothing else runs on the way out (no destructors, no atexit handlers, no stdio flushing):
// the helpers own every byte they write and never write through stdio, and some end from a signal
// handler or while another thread is inside a library. Everything here but the muting is
// async-signal-safe.

#include <unistd.h>

#include <string_view>

namespace platform {

// Writes all of `bytes` on `fd`: one write() when the descriptor takes them whole, continuing
// after a partial write or an interrupted call. False on any other error (EPIPE, EBADF, ...).
bool writeAll(int fd, std::string_view bytes);

// Saves standard error as it is now as the program's own, once (later calls do nothing).
// keepStandardStreamsOpen() calls it at the start of every program, and the first muting at the
// latest; it must come before a second thread starts.
void keepOwnStandardError();

// Writes `line` (with its line feed) on the program's own standard error, unless the run has
// begun to end: then it waits for the process to end and never returns.
void writeLine(std::string_view line);

// Ends the process now with `status`, after writing `line` (when not empty) on `fd`; standard
// error means the program's own. The first ending wins; any other waits for the process to end.
// In a build with AddressSanitizer the leak check that exit() would have run runs first (a leak
// then ends the process with the sanitizer's status instead).
[[noreturn]] void endRun(int status, std::string_view line = {}, int fd = STDERR_FILENO);

// For a thread that knows an ending has begun elsewhere: waits for the process to end.
[[noreturn]] void awaitEnd();

// Keeps a library's own messages off standard error: descriptor 2 is /dev/null from the first
// muteStandardError() to the matching last unmuteStandardError(), from any thread, nested or
// overlapping. The libraries write there directly, with no hook to stop them (Xlib on a refused
// connection, the HEVC decoder under libheif, fontconfig). Not for signal handlers.
void muteStandardError();
void unmuteStandardError();

}  // namespace platform
