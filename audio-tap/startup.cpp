/*
 * Runs the start-up checks, launches the task that starts the capture, and passes each delivered
 * buffer on as an output block. Failures on either path go to Lines::fail, which the steps after
 * it rely on not returning. The start task and the sample stream share the Lines object.
 */
#include "audio-tap/startup.hpp"

#include <algorithm>
#include <string_view>

#include "common/args.hpp"

namespace audiotap {

std::optional<std::uint32_t> requestedDisplay(std::span<char* const> arguments) {
  if (arguments.empty() || arguments[0] == nullptr) return std::nullopt;
  return common::parseUInt32(arguments[0]);
}

void SampleStream::deliver(const AudioBuffer& buffer) {
  // Local to this call, so a planar block's bytes are gone once it returns: write must have taken
  // them by then.
  std::vector<float> interleaved;  // only a planar buffer needs it
  const Outcome outcome = blockOf(buffer, interleaved);
  if (std::holds_alternative<FormatFault>(outcome)) lines_.fail("format");
  if (const auto* block = std::get_if<Block>(&outcome)) output_.write(block->bytes);
}

void SampleStream::stopped(Fault fault) {
  lines_.fail(fault == Fault::accessRefused ? "permission" : "stopped");
}

void startCapture(System& system, std::optional<std::uint32_t> requested, CaptureSink& sink,
                  Lines& lines) {
  const auto refused = [&](Fault fault) {
    lines.fail(fault == Fault::accessRefused ? "permission" : "unavailable");
  };
  const auto listed = system.displays();
  // Were fail to return, the std::get below would throw on a variant that holds a Fault.
  if (const auto* fault = std::get_if<Fault>(&listed)) refused(*fault);
  const auto& displays = std::get<Displays>(listed);

  const std::uint32_t display = requested.value_or(displays.main);
  if (std::find(displays.ids.begin(), displays.ids.end(), display) == displays.ids.end()) {
    lines.fail("display");
  }
  if (const auto fault = system.startCapture(display, sink)) refused(*fault);
  // Reached only when the capture started without a fault.
  lines.status("READY");
}

void startUp(std::span<char* const> arguments, System& system, Lines& lines, CaptureSink& sink,
             const Launch& launch) {
  if (!system.isSupported()) lines.fail("older");
  if (!system.mayCapture()) lines.fail("permission");
  const std::optional<std::uint32_t> requested = requestedDisplay(arguments);
  system.watchInput();
  // The display number is copied, but system, sink and lines are captured by reference and must
  // outlive the task, which may still run after startUp returns.
  launch([&system, requested, &sink, &lines] { startCapture(system, requested, sink, lines); });
}

}  // namespace audiotap
