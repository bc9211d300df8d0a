#pragma once
// Memory that another process can map: a memfd, mapped here, its pages already allocated and
// writable. Each first write to a page of fresh shared memory is a fault of its own, and a
// screen's worth of them costs more than painting the screen; so the pages are made ready in
// one call, and where the memory is wanted later it is made ready on a thread of its own
// beforehand.

#include <cstddef>
#include <optional>
#include <thread>

namespace regionpicker {

class SharedMemory {
 public:
  // nullopt when the kernel refuses the file or the mapping.
  static std::optional<SharedMemory> create(std::size_t bytes);
  SharedMemory(SharedMemory&& other) noexcept;
  SharedMemory& operator=(SharedMemory&& other) noexcept;
  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;
  ~SharedMemory();

  void* data() const { return data_; }
  std::size_t size() const { return size_; }
  // The file, until closeFile(): to be handed to the other process.
  int fd() const { return fd_; }
  void closeFile();

 private:
  SharedMemory(int fd, void* data, std::size_t size) : fd_(fd), data_(data), size_(size) {}
  void release();

  int fd_ = -1;
  void* data_ = nullptr;
  std::size_t size_ = 0;
};

// SharedMemory::create(bytes), begun on a thread of its own at construction (or in take(),
// where no thread is to be had).
class SharedMemoryInAdvance {
 public:
  explicit SharedMemoryInAdvance(std::size_t bytes);
  SharedMemoryInAdvance(const SharedMemoryInAdvance&) = delete;
  SharedMemoryInAdvance& operator=(const SharedMemoryInAdvance&) = delete;

  std::size_t size() const { return bytes_; }
  // Waits for the memory; once only.
  std::optional<SharedMemory> take();

 private:
  std::size_t bytes_;
  std::optional<SharedMemory> memory_;
  bool done_ = false;
  std::jthread thread_;  // last: it may use the members above from its start
};

}  // namespace regionpicker
