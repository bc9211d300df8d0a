#pragma once
// One way to end a run: an exit status and, where the program's contract has one, one line
// written in one write(). Nothing else runs on the way out (no destructors, no atexit handlers,
// no stdio flushing): the helpers own every byte they write and never write through stdio, and
// some end from a signal handler or while another thread is inside a library.

#include <unistd.h>

#include <string_view>

namespace platform {

// Writes all of `bytes` on `fd`: one write() when the descriptor takes them whole, continuing
// after a partial write or an interrupted call. False on any other error (EPIPE, EBADF, ...).
// Async-signal-safe.
bool writeAll(int fd, std::string_view bytes);

// Ends the process now with `status`, after writing `line` (when not empty) on `fd`.
// Async-signal-safe. In a build with AddressSanitizer the leak check that exit() would have run
// runs first (a leak then ends the process with the sanitizer's status instead).
[[noreturn]] void endRun(int status, std::string_view line = {}, int fd = STDERR_FILENO);

}  // namespace platform
