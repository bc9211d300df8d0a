#pragma once
// audio-tap's standard streams on Linux: the two line helpers on standard error, sample blocks on
// standard output, and the watcher that ends the run at the end of standard input.

#include <mutex>

#include "capture.hpp"

namespace audiotap {

// Lines go out whole and one at a time: the start task, the capture thread and the start bound
// may each end the run, and the first ending's line is the last line written (a later status()
// or fail() waits for the process to end).
class StandardError : public Lines {
 public:
  void status(std::string_view text) override;
  [[noreturn]] void fail(std::string_view word) override;

 private:
  std::mutex writing_;
};

// One write per block. A reader that has gone (EPIPE) ends the run quietly with status 1: the
// samples have nowhere to go. SIGPIPE must be ignored for this to be seen.
class StandardOutput : public BlockOutput {
 public:
  void write(std::span<const std::byte> block) override;
};

// Starts a thread of its own that reads standard input and drops what it reads; at end of file
// (or a read error) it ends the process with status 0 at once, whatever the others are doing.
void watchStandardInput();

}  // namespace audiotap
