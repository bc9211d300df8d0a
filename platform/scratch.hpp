#pragma once
// Working memory kept from one piece of work to the next (one image, one page): grown when a
// piece needs more, never cleared, and backed by huge pages where the system gives them. A run
// over many large images then pays for fresh pages (a fault and a cleared page every 4 KiB)
// only while the largest piece grows it, not again at every piece.

#include <cstddef>
#include <cstdint>

namespace platform {

class Scratch {
 public:
  Scratch() = default;
  ~Scratch() { release(); }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  // Room for at least `size` bytes; what the room held before is lost when it grows.
  // Throws std::bad_alloc when the memory is not there.
  std::uint8_t* room(std::size_t size);
  std::uint8_t* data() const { return data_; }
  std::size_t capacity() const { return capacity_; }
  // Gives the memory back, before work whose own memory should not add up with it.
  void release();

 private:
  std::uint8_t* data_ = nullptr;
  std::size_t capacity_ = 0;
};

}  // namespace platform
