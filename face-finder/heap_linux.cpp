#include <malloc.h>

#include <algorithm>
#include <cstdlib>

#include "face-finder/heap.hpp"
#include "platform/huge_pages.hpp"

namespace facefinder {

void keepHeapInHugePages(std::size_t bytes) {
  // One arena for all threads (the inference threads' own arenas would be fresh memory again),
  // nothing handed back to the system, nothing allocated outside the heap.
  mallopt(M_ARENA_MAX, 1);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_MMAP_MAX, 0);
  void* block = std::malloc(bytes);
  if (!block) return;
  platform::adviseHugePages(block, bytes);
  std::free(block);
}

void warmHeap(std::size_t bytes, const std::atomic<bool>& stop) {
  if (bytes == 0 || stop) return;
  auto* block = static_cast<volatile unsigned char*>(std::malloc(bytes));
  if (!block) return;
  constexpr std::size_t kPage = 4096;
  for (std::size_t start = 0; start < bytes && !stop; start += platform::kHugePage) {
    const std::size_t end = std::min(bytes, start + platform::kHugePage);
    for (std::size_t at = start; at < end; at += kPage) block[at] = 0;
  }
  std::free(const_cast<unsigned char*>(block));
}

}  // namespace facefinder
