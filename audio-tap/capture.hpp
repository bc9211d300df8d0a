#pragma once
// What audio-tap needs of the system, and how it speaks: the narrow interface that the start-up
// and the sample stream are written against. The Linux answers live in linux_system.* (X11
// monitors, libpulse); tests give fakes.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "audio-tap/samples.hpp"

namespace audiotap {

// Every line of the program goes through one of these two.
class Lines {
 public:
  virtual ~Lines() = default;
  // Writes `text` and a line feed on standard error, in one write.
  virtual void status(std::string_view text) = 0;
  // Writes "ERROR " + word + a line feed on standard error, in one write, and ends the process
  // with status 1.
  [[noreturn]] virtual void fail(std::string_view word) = 0;
};

// Why a start failed or a running capture stopped: the system refused access to its audio, or
// anything else.
enum class Fault { accessRefused, other };

struct Displays {
  std::vector<std::uint32_t> ids;  // the capturable displays, in the system's order
  std::uint32_t main = 0;          // the main display's id
};

// Receives what a running capture delivers, on the capture's own thread.
class CaptureSink {
 public:
  virtual ~CaptureSink() = default;
  virtual void deliver(const AudioBuffer& buffer) = 0;
  virtual void stopped(Fault fault) = 0;
};

// Standard output: one block, one write.
class BlockOutput {
 public:
  virtual ~BlockOutput() = default;
  virtual void write(std::span<const std::byte> block) = 0;
};

class System {
 public:
  virtual ~System() = default;
  // The system is recent enough to capture its audio.
  virtual bool isSupported() = 0;
  // The process may capture already. Only checks: never asks the user.
  virtual bool mayCapture() = 0;
  // Starts watching standard input: its end ends the process with status 0, at once, whatever
  // else is going on; bytes that arrive are dropped.
  virtual void watchInput() = 0;
  // The capturable displays, or why they cannot be listed.
  virtual std::variant<Displays, Fault> displays() = 0;
  // Starts capturing the system audio of `display`; buffers and a stop go to `sink`, possibly
  // before this returns. nullopt once the capture runs, else why it did not start.
  virtual std::optional<Fault> startCapture(std::uint32_t display, CaptureSink& sink) = 0;
};

}  // namespace audiotap
