#pragma once
// The process's heap, set up for one large burst of work: the network's buffers (a few hundred
// megabytes of fresh memory per image) reused within the run instead of mapped afresh each time.

#include <cstddef>

namespace facefinder {

// Keeps what is freed for reuse instead of handing it back, one arena for all threads (the
// inference threads' own arenas would be fresh memory again), nothing mapped outside the heap:
// one block of `bytes` is reserved at once and freed to the allocator, and advised as the
// process's large buffers are (platform/huge_pages.hpp: small pages once preferSmallPages() was
// called, huge pages otherwise). Harmless when the system declines; a hint, never an error.
void keepOneHeap(std::size_t bytes);

}  // namespace facefinder
