#pragma once
// Fakes of the system and of the lines, recording what the logic asks of them in order.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "audio-tap/capture.hpp"

namespace audiotap::testing {

// fail() ends the run: here it throws, so a test sees the ending and what was written.
struct Ended {
  int status;
};

struct FakeLines : Lines {
  std::string written;  // standard error
  std::vector<std::string>* journal = nullptr;

  void status(std::string_view text) override {
    written += std::string(text) + "\n";
    if (journal) journal->push_back("status " + std::string(text));
  }
  [[noreturn]] void fail(std::string_view word) override {
    written += "ERROR " + std::string(word) + "\n";
    if (journal) journal->push_back("fail " + std::string(word));
    throw Ended{1};
  }
};

struct FakeOutput : BlockOutput {
  std::vector<std::vector<std::byte>> blocks;  // one entry per write
  void write(std::span<const std::byte> block) override { blocks.emplace_back(block.begin(), block.end()); }
};

struct FakeSystem : System {
  bool supported = true;
  bool permitted = true;
  std::variant<Displays, Fault> listed = Displays{{11, 22, 33}, 22};
  std::optional<Fault> startFault;
  std::optional<std::uint32_t> startedOn;
  std::vector<std::string> journal;

  bool isSupported() override {
    journal.push_back("isSupported");
    return supported;
  }
  bool mayCapture() override {
    journal.push_back("mayCapture");
    return permitted;
  }
  void watchInput() override { journal.push_back("watchInput"); }
  std::variant<Displays, Fault> displays() override {
    journal.push_back("displays");
    return listed;
  }
  std::optional<Fault> startCapture(std::uint32_t display, CaptureSink&) override {
    journal.push_back("startCapture " + std::to_string(display));
    startedOn = display;
    return startFault;
  }
};

}  // namespace audiotap::testing
