#include "region-picker/linux_shared_memory.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <system_error>
#include <utility>

namespace regionpicker {

std::optional<SharedMemory> SharedMemory::create(std::size_t bytes) {
  const int fd = memfd_create("region-picker", MFD_CLOEXEC);
  if (fd < 0) return std::nullopt;
  if (ftruncate(fd, static_cast<off_t>(bytes)) != 0) {
    close(fd);
    return std::nullopt;
  }
  // The file's pages allocated (and zeroed) by the kernel in one go, then mapped writable in one
  // call (Linux 5.14 and later; where either fails, the writer's first writes fault them in).
  fallocate(fd, 0, 0, static_cast<off_t>(bytes));
  void* data = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (data == MAP_FAILED) {
    close(fd);
    return std::nullopt;
  }
  madvise(data, bytes, MADV_POPULATE_WRITE);
  return SharedMemory(fd, data, bytes);
}

SharedMemory::SharedMemory(SharedMemory&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

SharedMemory& SharedMemory::operator=(SharedMemory&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = std::exchange(other.fd_, -1);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

SharedMemory::~SharedMemory() { release(); }

void SharedMemory::closeFile() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

void SharedMemory::release() {
  if (data_ != nullptr) munmap(data_, size_);
  data_ = nullptr;
  closeFile();
}

SharedMemoryInAdvance::SharedMemoryInAdvance(std::size_t bytes) : bytes_(bytes) {
  try {
    thread_ = std::jthread([this] { memory_ = SharedMemory::create(bytes_); });
  } catch (const std::system_error&) {
    // made in take() instead
  }
}

std::optional<SharedMemory> SharedMemoryInAdvance::take() {
  if (done_) return std::nullopt;
  done_ = true;
  if (thread_.joinable()) {
    thread_.join();
  } else {
    memory_ = SharedMemory::create(bytes_);
  }
  return std::move(memory_);
}

}  // namespace regionpicker
