#pragma once
// Large buffers on huge pages. The first touch of each 4 KiB page of fresh memory costs the
// program a page fault, and on some virtual machines a dear one (bench/README.md, region-picker:
// a screenshot's worth of them is a visible delay); a range that the program
// advises is backed by 2 MiB pages instead, one fault each, where the kernel's transparent huge
// pages are set to "madvise" or "always". Only an advice: where the kernel declines, nothing
// changes but the time.

#include <sys/mman.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

namespace platform {

inline constexpr std::size_t kHugePage = std::size_t{2} << 20;

// Whether the large buffers of this process are advised onto huge pages (the default) or kept on
// small ones (preferSmallPages()).
inline std::atomic<bool> hugePagesWanted{true};

// Keeps this process's large buffers from then on on small pages, for a program that needs its
// fresh memory soon after it starts, once, rather than the same buffers again and again: on a
// virtual machine whose host takes back the guest's free memory in 2 MiB blocks (free page
// reporting), a huge page that has been free for a while is one the host must fault in again
// on its first touch, several times the cost of small pages (bench/README.md, region-picker).
inline void preferSmallPages() { hugePagesWanted.store(false, std::memory_order_relaxed); }

// The advice for a range of whole huge pages: huge pages, or small ones where they are not wanted.
inline void adviseRange(void* data, std::size_t size) {
  madvise(data, size, hugePagesWanted.load(std::memory_order_relaxed) ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
}

// Advises the whole 2 MiB pages inside [data, data + size).
inline void adviseHugePages(void* data, std::size_t size) {
  if (size < kHugePage) return;
  const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t begin = (start + kHugePage - 1) & ~std::uintptr_t{kHugePage - 1};
  const std::uintptr_t end = (start + size) & ~std::uintptr_t{kHugePage - 1};
  if (end > begin) adviseRange(reinterpret_cast<void*>(begin), end - begin);
}

// Reserves room for `count` elements in a vector and advises it, before anything is written.
template <class Vector>
void reserveOnHugePages(Vector& vector, std::size_t count) {
  vector.reserve(count);
  adviseHugePages(vector.data(), vector.capacity() * sizeof(*vector.data()));
}

// A mapping of `length` bytes (a whole number of huge pages) of its own, starting on a huge-page
// boundary and advised, so that all of it can be huge pages: a larger range is mapped and its ends
// given back. nullptr when the memory is not there.
inline void* mapOnHugePages(std::size_t length) {
  void* mapped =
      mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t aligned = (start + kHugePage - 1) & ~std::uintptr_t{kHugePage - 1};
  if (aligned > start) munmap(mapped, aligned - start);
  const std::size_t tail = kHugePage - (aligned - start);
  if (tail > 0) munmap(reinterpret_cast<void*>(aligned + length), tail);
  adviseRange(reinterpret_cast<void*>(aligned), length);
  return reinterpret_cast<void*>(aligned);
}

// An allocator for buffers of many megabytes: from 2 MiB on, each block is a mapping of its own,
// aligned to and rounded up to whole huge pages and advised, so that no part of it falls back to
// 4 KiB pages (a block from malloc shares its first and last 2 MiB with other data, and those
// take up to a thousand faults). Elements made without a value are left as they are instead of
// zeroed: a buffer that is written whole is touched once, by its writer. Smaller blocks come
// from operator new.
template <class T>
struct HugePageAllocator {
  using value_type = T;
  HugePageAllocator() = default;
  template <class U>
  HugePageAllocator(const HugePageAllocator<U>&) {}

  static std::size_t mappedSize(std::size_t n) {
    return (n * sizeof(T) + kHugePage - 1) & ~(kHugePage - 1);
  }

  T* allocate(std::size_t n) {
    if (n > SIZE_MAX / sizeof(T) - kHugePage) throw std::bad_alloc();
    if (n * sizeof(T) < kHugePage) return static_cast<T*>(::operator new(n * sizeof(T)));
    void* mapped = mapOnHugePages(mappedSize(n));
    if (!mapped) throw std::bad_alloc();
    return static_cast<T*>(mapped);
  }

  void deallocate(T* p, std::size_t n) {
    if (n * sizeof(T) < kHugePage) {
      ::operator delete(p);
    } else {
      munmap(p, mappedSize(n));
    }
  }

  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    if constexpr (sizeof...(Args) == 0) {
      ::new (static_cast<void*>(p)) U;
    } else {
      ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
  }

  template <class U>
  bool operator==(const HugePageAllocator<U>&) const {
    return true;
  }
};

// A vector on that allocator: resize() leaves the new elements unset.
template <class T>
using LargeBuffer = std::vector<T, HugePageAllocator<T>>;

}  // namespace platform
