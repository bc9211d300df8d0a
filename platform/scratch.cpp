#include "platform/scratch.hpp"

#include <sys/mman.h>

#include <new>

#include "platform/huge_pages.hpp"

namespace platform {

std::uint8_t* Scratch::room(std::size_t size) {
  if (data_ && size <= capacity_) return data_;
  release();
  if (size > (SIZE_MAX >> 2)) throw std::bad_alloc();
  const std::size_t length = size == 0 ? kHugePage : (size + kHugePage - 1) / kHugePage * kHugePage;
  // Where huge pages are off, the room is made of ordinary pages.
  void* p = mapOnHugePages(length);
  if (!p) throw std::bad_alloc();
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
