#pragma once
// The process's heap, set up for one large burst of work: the network's buffers (a few hundred
// megabytes of fresh memory per image) would otherwise cost a page fault every 4 KB.

#include <cstddef>

namespace facefinder {

// Makes the heap grow in transparent huge pages where the system offers them, and keeps what is
// freed for reuse instead of handing it back: one block of `bytes` is reserved at once, advised
// for huge pages and freed to the allocator, all threads allocate from it. Harmless when the
// system has no huge pages; a hint, never an error.
void keepHeapInHugePages(std::size_t bytes);

}  // namespace facefinder
