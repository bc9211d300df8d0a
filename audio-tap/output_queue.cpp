#include "audio-tap/output_queue.hpp"

#include <thread>
#include <utility>

namespace audiotap {

namespace {
// A few blocks' memory is kept for reuse: a steady stream allocates nothing.
constexpr std::size_t kSpares = 8;
}  // namespace

OutputQueue::OutputQueue(BlockOutput& output, Lines& lines, std::size_t boundBytes, Room room)
    : output_(output), lines_(lines), bound_(boundBytes), room_(std::move(room)) {
  // Detached: in the program the process ends while it waits or writes; the destructor waits for
  // it to finish instead.
  std::thread([this] { run(); }).detach();
}

OutputQueue::~OutputQueue() {
  std::unique_lock hold(mutex_);
  closing_ = true;
  ready_.notify_one();
  finished_.wait(hold, [this] { return done_; });
}

void OutputQueue::write(std::span<const std::byte> block) {
  std::unique_lock hold(mutex_);
  // Nothing queued or being written: the writer thread is idle, and only this caller adds blocks.
  if (queued_ == 0 && room_) {
    hold.unlock();
    if (room_() >= block.size()) return output_.write(block);
    hold.lock();
  }
  if (queued_ + block.size() > bound_) {
    hold.unlock();
    lines_.fail("stopped");
  }
  std::vector<std::byte> copy;
  if (!spare_.empty()) {
    copy = std::move(spare_.back());
    spare_.pop_back();
  }
  copy.assign(block.begin(), block.end());
  queued_ += copy.size();
  blocks_.push_back(std::move(copy));
  if (blocks_.size() == 1) ready_.notify_one();
}

std::size_t OutputQueue::queued() {
  const std::lock_guard hold(mutex_);
  return queued_;
}

void OutputQueue::run() {
  std::unique_lock hold(mutex_);
  for (;;) {
    ready_.wait(hold, [this] { return !blocks_.empty() || closing_; });
    if (blocks_.empty()) break;
    std::vector<std::byte> block = std::move(blocks_.front());
    blocks_.pop_front();
    hold.unlock();
    output_.write(block);
    hold.lock();
    // Counted as queued until written: the bound covers what the reader has not taken.
    queued_ -= block.size();
    if (spare_.size() < kSpares) spare_.push_back(std::move(block));
  }
  done_ = true;
  finished_.notify_all();
}

}  // namespace audiotap
