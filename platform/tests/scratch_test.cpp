// The memory kept from one piece of work to the next.

#include "platform/scratch.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <new>

namespace platform {
namespace {

TEST(Scratch, GrowsWhenAskedForMoreAndIsKeptOtherwise) {
  Scratch s;
  EXPECT_EQ(s.capacity(), 0u);
  std::uint8_t* first = s.room(3 << 20);
  ASSERT_NE(first, nullptr);
  EXPECT_GE(s.capacity(), std::size_t{3} << 20);
  std::memset(first, 0x5A, 3 << 20);  // all of it is there to write
  EXPECT_EQ(s.room(1000), first);
  EXPECT_EQ(s.room(s.capacity()), first);
  std::uint8_t* larger = s.room(s.capacity() + 1);
  EXPECT_GE(s.capacity(), (std::size_t{3} << 20) + 1);
  larger[s.capacity() - 1] = 1;
  s.release();
  EXPECT_EQ(s.capacity(), 0u);
  EXPECT_EQ(s.data(), nullptr);
  EXPECT_NE(s.room(0), nullptr);
}

TEST(Scratch, RoomBeyondWhatThereIsIsRefused) {
  Scratch s;
  EXPECT_THROW(s.room(std::size_t{1} << 62), std::bad_alloc);
  EXPECT_EQ(s.capacity(), 0u);
}

}  // namespace
}  // namespace platform
