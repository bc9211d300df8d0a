#pragma once
// The Linux answers to what audio-tap asks of the system: X11 monitors as the displays, the
// default sink's monitor of the sound server as the system audio.

#include "audio-tap/capture.hpp"
#include "audio-tap/pulse_capture.hpp"
#include "audio-tap/standard_streams.hpp"

namespace audiotap {

class LinuxSystem : public System {
 public:
  // Every way the run ends goes through `endings`.
  explicit LinuxSystem(StandardError& endings);

  // No Linux system is too old for the capture: the sound server's protocol is negotiated on
  // connecting, and a server too old for it refuses the start.
  bool isSupported() override { return true; }
  // Linux asks no consent for recording a sink's monitor; a server that refuses access refuses
  // the start itself ("permission").
  bool mayCapture() override { return true; }
  void watchInput() override;
  // The RandR monitors of the X display; they cannot be listed without one.
  std::variant<Displays, Fault> displays() override;
  // Every display shares the one system audio: the display only has to exist.
  std::optional<Fault> startCapture(std::uint32_t display, CaptureSink& sink) override;

 private:
  StandardError& endings_;
  PulseCapture capture_;
};

}  // namespace audiotap
