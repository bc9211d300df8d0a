#pragma once
// The start-up of audio-tap and its start task, as plain logic over the System interface.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "audio-tap/capture.hpp"

namespace audiotap {

// The display the command line names: the first argument by the decimal-integer rule (unsigned
// 32-bit). nullopt, the main display, when there is no argument or it does not convert.
std::optional<std::uint32_t> requestedDisplay(std::span<char* const> arguments);

// The sample stream: each delivered buffer becomes one block on the output or ends the run with
// "format"; a capture that stops ends it with "permission" or "stopped".
class SampleStream : public CaptureSink {
 public:
  SampleStream(Lines& lines, BlockOutput& output) : lines_(lines), output_(output) {}
  void deliver(const AudioBuffer& buffer) override;
  void stopped(Fault fault) override;

 private:
  Lines& lines_;
  BlockOutput& output_;
};

// The start task: find the display (the main one when none was named), start the capture on it
// and say "READY"; any failure ends the run with its line.
void startCapture(System& system, std::optional<std::uint32_t> requested, CaptureSink& sink,
                  Lines& lines);

using Launch = std::function<void(std::function<void()> task)>;

// The whole start-up, in its observable order: system version, capture permission, the display
// asked for, the standard-input watcher, then the start task handed to `launch` (which runs it
// on its own and does not wait for it).
void startUp(std::span<char* const> arguments, System& system, Lines& lines, CaptureSink& sink,
             const Launch& launch);

}  // namespace audiotap
