#pragma once
// The system audio from a PulseAudio server (or PipeWire's pulse server): the monitor source of
// the server's default sink, recorded as float32le 48000 Hz stereo in fragments of about 20 ms.
// This header does not include libpulse.

#include <memory>
#include <optional>

#include "audio-tap/capture.hpp"

namespace audiotap {

class PulseCapture {
 public:
  PulseCapture();
  ~PulseCapture();
  PulseCapture(const PulseCapture&) = delete;
  PulseCapture& operator=(const PulseCapture&) = delete;

  // Connects, finds the default sink's monitor and starts recording it. Returns once the stream
  // runs (nullopt) or has failed to start (why); until then the caller's thread runs libpulse's
  // loop. From then on every fragment and the loss of the server or the stream reach `sink`, on
  // the loop's own thread. Called once. Does not bound its own time: a server that accepts the
  // connection and never answers holds it.
  std::optional<Fault> start(CaptureSink& sink);

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace audiotap
