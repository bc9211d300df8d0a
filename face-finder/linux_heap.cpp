/*
 * Has malloc work from one heap that keeps freed memory instead of separate mappings, and grows it
 * by `bytes` beforehand.
 */
#include <malloc.h>

#include <cstdlib>

#include "face-finder/heap.hpp"
#include "platform/huge_pages.hpp"

namespace facefinder {

void keepOneHeap(std::size_t bytes) {
  mallopt(M_ARENA_MAX, 1);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_MMAP_MAX, 0);
  void* block = std::malloc(bytes);
  if (!block) return;
  platform::adviseHugePages(block, bytes);
  std::free(block);
}

}  // namespace facefinder
