#pragma once
// Large buffers on huge pages. The first touch of each 4 KiB page of fresh memory costs the
// program a page fault, and on some virtual machines a dear one (about 10 us: 60 ms for the
// 20 MB of one 2880x1800 screenshot, measured on the build machine); a range that the program
// advises is backed by 2 MiB pages instead, one fault each, where the kernel's transparent huge
// pages are set to "madvise" or "always". Only an advice: where the kernel declines, nothing
// changes but the time.

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace platform {

inline constexpr std::size_t kHugePage = std::size_t{2} << 20;

// Advises the whole 2 MiB pages inside [data, data + size).
inline void adviseHugePages(void* data, std::size_t size) {
  if (size < kHugePage) return;
  const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t begin = (start + kHugePage - 1) & ~std::uintptr_t{kHugePage - 1};
  const std::uintptr_t end = (start + size) & ~std::uintptr_t{kHugePage - 1};
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// Reserves room for `count` elements in a vector and advises it, before anything is written.
template <class Vector>
void reserveOnHugePages(Vector& vector, std::size_t count) {
  vector.reserve(count);
  adviseHugePages(vector.data(), vector.capacity() * sizeof(*vector.data()));
}

}  // namespace platform
