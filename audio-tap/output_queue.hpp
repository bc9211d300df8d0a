#pragma once
// Sample blocks held in our own memory until the reader of standard output takes them, so that a
// reader that stalls never holds the capture: the capture keeps taking what the sound server
// delivers (a server whose buffer overflows drops audio without a sign), and a writer thread of
// its own hands the blocks on, in order, one write each. Past a bound (well over a minute of
// audio) the run ends with "stopped" rather than lose audio.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <span>
#include <vector>

#include "audio-tap/capture.hpp"

namespace audiotap {

class OutputQueue : public BlockOutput {
 public:
  // 90 s of 48000 Hz stereo float32.
  static constexpr std::size_t kDefaultBound = std::size_t{90} * 48000 * 8;

  // How many bytes the output takes at once without blocking (0 when that is not known).
  using Room = std::function<std::size_t()>;

  // Blocks go to `output` on the writer thread; `lines` ends the run when the bound is passed.
  // With `room`, a block that the output takes at once while nothing waits is written by the
  // caller itself: no copy, no wake-up of the writer thread.
  OutputQueue(BlockOutput& output, Lines& lines, std::size_t boundBytes = kDefaultBound, Room room = {});
  // Only for tests: the writer thread is stopped after the blocks queued so far are written.
  ~OutputQueue() override;
  OutputQueue(const OutputQueue&) = delete;
  OutputQueue& operator=(const OutputQueue&) = delete;

  // Writes the block at once when the output has room and nothing waits, else copies it into the
  // queue; returns at once either way. Past the bound: "stopped". One caller at a time.
  void write(std::span<const std::byte> block) override;

  // The bytes waiting for the reader.
  std::size_t queued();

 private:
  void run();

  BlockOutput& output_;
  Lines& lines_;
  const std::size_t bound_;
  const Room room_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::vector<std::byte>> blocks_;
  std::vector<std::vector<std::byte>> spare_;  // written blocks, kept for their memory
  std::size_t queued_ = 0;
  bool closing_ = false;
  bool done_ = false;
  std::condition_variable finished_;
};

}  // namespace audiotap
