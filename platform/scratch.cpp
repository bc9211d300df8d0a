#include "scratch.hpp"

#include <sys/mman.h>

#include <cstdint>
#include <new>

#include "huge_pages.hpp"

namespace platform {
namespace {

// `length` bytes (a whole number of huge pages) starting on a huge-page boundary, so that the
// whole range can be huge pages: a larger range is mapped and its ends given back.
void* mapAligned(std::size_t length) {
  void* p = ::mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
  if (aligned > start) ::munmap(p, aligned - start);
  const std::size_t tail = kHugePage - (aligned - start);
  if (tail > 0) ::munmap(reinterpret_cast<void*>(aligned + length), tail);
  return reinterpret_cast<void*>(aligned);
}

}  // namespace

std::uint8_t* Scratch::room(std::size_t size) {
  if (data_ && size <= capacity_) return data_;
  release();
  if (size > (SIZE_MAX >> 2)) throw std::bad_alloc();
  const std::size_t length = size == 0 ? kHugePage : (size + kHugePage - 1) / kHugePage * kHugePage;
  void* p = mapAligned(length);
  if (!p) throw std::bad_alloc();
  // Only advice: where huge pages are off, the room is made of ordinary pages.
  ::madvise(p, length, MADV_HUGEPAGE);
  data_ = static_cast<std::uint8_t*>(p);
  capacity_ = length;
  return data_;
}

void Scratch::release() {
  if (data_) ::munmap(data_, capacity_);
  data_ = nullptr;
  capacity_ = 0;
}

}  // namespace platform
