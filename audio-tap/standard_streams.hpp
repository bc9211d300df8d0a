#pragma once
// audio-tap's standard streams on Linux: the two line helpers on standard error, sample blocks on
// standard output, and the watcher that ends the run at the end of standard input. Every line and
// every ending goes through platform/exit.hpp, which owns the program's standard error.

#include <string_view>

#include "audio-tap/capture.hpp"

namespace audiotap {

// Ends the run with "ERROR <word>" and status 1. Async-signal-safe (the start bound's ending).
[[noreturn]] void failWith(std::string_view word);

// Lines go out whole and one at a time, and the run ends once: the start task, the capture
// thread, the start bound and the input watcher may each end it, and the first ending that
// begins is the one the process ends with (a later line or ending waits for the process to end).
// So an "ERROR" line is never followed by status 0 from an end of input that came meanwhile.
class StandardError : public Lines {
 public:
  // A status line ("READY") says the start is over: the start bound is called off before the
  // line goes out, and when the bound has passed already, its line is the one that goes out.
  void status(std::string_view text) override;
  [[noreturn]] void fail(std::string_view word) override;
  // Ends the run with `status` and no line.
  [[noreturn]] void end(int status);
};

// One write per block. A reader that has gone (EPIPE) ends the run quietly with status 1: the
// samples have nowhere to go. SIGPIPE must be ignored for this to be seen.
class StandardOutput : public BlockOutput {
 public:
  explicit StandardOutput(StandardError& endings) : endings_(endings) {}
  void write(std::span<const std::byte> block) override;

 private:
  StandardError& endings_;
};

// Starts a thread of its own that reads standard input and drops what it reads; at end of file
// (or a read error) it ends the process with status 0 at once, whatever the others are doing.
void watchStandardInput(StandardError& endings);

}  // namespace audiotap
