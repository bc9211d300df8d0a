#include "audio-tap/output_queue.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <semaphore>
#include <thread>
#include <vector>

#include "audio-tap/tests/fakes.hpp"

namespace audiotap {
namespace {

using testing::Ended;
using testing::FakeLines;

// Standard output whose reader has stalled until open() is called.
struct StalledOutput : BlockOutput {
  std::counting_semaphore<> gate{0};
  std::mutex mutex;
  std::vector<std::vector<std::byte>> blocks;
  void write(std::span<const std::byte> block) override {
    gate.acquire();
    gate.release();
    const std::lock_guard hold(mutex);
    blocks.emplace_back(block.begin(), block.end());
  }
  void open() { gate.release(); }
};

std::vector<std::byte> blockOf(int n, std::size_t size) {
  return std::vector<std::byte>(size, static_cast<std::byte>(n));
}

TEST(OutputQueue, AStalledReaderHoldsNothingUpAndLosesNothing) {
  FakeLines lines;
  StalledOutput output;
  constexpr int kBlocks = 500;
  {
    OutputQueue queue(output, lines, kBlocks * 7680);
    // Every write returns while the reader takes nothing (a blocking write would hang here).
    for (int i = 0; i < kBlocks; ++i) queue.write(blockOf(i, 7680));
    EXPECT_EQ(queue.queued(), std::size_t{kBlocks} * 7680);
    output.open();
  }  // waits for the writer to hand on everything queued
  ASSERT_EQ(output.blocks.size(), std::size_t{kBlocks});
  for (int i = 0; i < kBlocks; ++i) EXPECT_EQ(output.blocks[i], blockOf(i, 7680)) << "block " << i;
  EXPECT_EQ(lines.written, "");
}

TEST(OutputQueue, PastTheBoundTheRunStopsRatherThanLoseAudio) {
  FakeLines lines;
  StalledOutput output;
  OutputQueue queue(output, lines, 10 * 100);
  for (int i = 0; i < 10; ++i) queue.write(blockOf(i, 100));
  EXPECT_THROW(queue.write(blockOf(10, 1)), Ended);
  EXPECT_EQ(lines.written, "ERROR stopped\n");
  output.open();
}

TEST(OutputQueue, TheBoundCountsWhatTheReaderHasNotTaken) {
  FakeLines lines;
  StalledOutput output;
  output.open();
  {
    OutputQueue queue(output, lines, 1000);
    // Far more than the bound in all, but never more than it waiting at once.
    for (int i = 0; i < 200; ++i) {
      queue.write(blockOf(i, 100));
      while (queue.queued() > 500) std::this_thread::yield();
    }
  }
  EXPECT_EQ(output.blocks.size(), 200u);
  EXPECT_EQ(lines.written, "");
}

// The output takes some blocks at once and not others: whether written at once or queued
// behind others, the blocks reach it whole and in their order, none written twice.
TEST(OutputQueue, BlocksWrittenAtOnceOrQueuedKeepTheirOrder) {
  FakeLines lines;
  StalledOutput output;
  output.open();
  std::atomic<bool> hasRoom{false};
  {
    OutputQueue queue(output, lines, 1 << 20, [&] { return hasRoom ? std::size_t{1} << 16 : 0; });
    for (int i = 0; i < 300; ++i) {
      hasRoom = i % 7 < 3;
      queue.write(blockOf(i % 256, 64 + i));
    }
  }
  ASSERT_EQ(output.blocks.size(), 300u);
  for (int i = 0; i < 300; ++i) EXPECT_EQ(output.blocks[i], blockOf(i % 256, 64 + i)) << "block " << i;
}

}  // namespace
}  // namespace audiotap
