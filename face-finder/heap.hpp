#pragma once
// The process's heap, set up for one large burst of work: the network's buffers (a hundred
// megabytes of fresh memory for a large image) would otherwise cost a page fault every 4 KB, and
// on some virtual machines the first touch of each page is dear even on huge pages.

#include <atomic>
#include <cstddef>

namespace facefinder {

// Makes the heap grow in transparent huge pages where the system offers them, and keeps what is
// freed for reuse instead of handing it back: one block of `bytes` is reserved at once, advised
// for huge pages and freed to the allocator, all threads allocate from it. Harmless when the
// system has no huge pages; a hint, never an error.
void keepHeapInHugePages(std::size_t bytes);

// Touches up to `bytes` of the heap's free memory, 2 MiB at a time, until `stop` is set, and hands
// it back to the allocator: what the program allocates next is then memory already touched. Meant
// for a core that would otherwise wait.
void warmHeap(std::size_t bytes, const std::atomic<bool>& stop);

}  // namespace facefinder
