#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

#include "face-finder/heap.hpp"

namespace facefinder {

void keepHeapInHugePages(std::size_t bytes) {
  // One arena for all threads (the inference threads' own arenas would be fresh memory again),
  // nothing handed back to the system, nothing allocated outside the heap.
  mallopt(M_ARENA_MAX, 1);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_MMAP_MAX, 0);
  void* block = std::malloc(bytes);
  if (!block) return;
  constexpr std::uintptr_t kHuge = 2u << 20;
  const auto start = (reinterpret_cast<std::uintptr_t>(block) + kHuge - 1) & ~(kHuge - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(block) + bytes) & ~(kHuge - 1);
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
  std::free(block);
}

}  // namespace facefinder
