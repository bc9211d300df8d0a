// The checks that PNG and JPEG data as stored is whole, on synthetic data: every way of being cut
// short or damaged, in both of the PNG reader's ways (inflated whole, and piece by piece).

#include "platform/image/stored_data.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <tuple>
#include <vector>

namespace platform::image {
namespace {

using Bytes = std::vector<std::uint8_t>;

void setImageData(platform::image::PngData& png, const Bytes& idat) { png.idat.assign(idat.begin(), idat.end()); }

Bytes deflateAll(const Bytes& data) {
  // compressBound() gives the worst case for this length, so compress() has room enough. It takes
  // size as the room there is and leaves the length written; the resize then makes the vector end
  // at the checksum, which the tests that cut or alter the last bytes count on.
  uLongf size = compressBound(data.size());
  Bytes out(size);
  compress(out.data(), &size, data.data(), data.size());
  out.resize(size);
  return out;
}

// pngDataWhole's answer when the rows are never inflated whole.
bool wholeStreamed(const PngData& png, std::uint32_t width, std::uint32_t height) {
  Scratch room;
  PngRows rows(png, width, height, room, 0);
  for (std::uint32_t y = 0; y < height; ++y) {
    if (!rows.next()) return false;
  }
  // finish(true) lets data follow the last row. A capacity still at 0 proves the rows never went
  // through the caller's room, so this really was the piecewise way.
  return rows.finish(true) && room.capacity() == 0;
}

Bytes jpegOf(std::initializer_list<int> bytes) { return Bytes(bytes.begin(), bytes.end()); }

TEST(JpegCheck, WalksSegmentsToTheEndOfImage) {
  // SOI, APP0 (len 4), SOF0 (len 8, precision p), SOS (len 3), data, EOI.
  auto make = [](std::initializer_list<int> scanData, bool eoi = true) {
    Bytes b;
    // A segment's length counts its own two bytes: 4 leaves two of payload, 8 leaves six. APP0
    // therefore ends at offset 8, where the SOF0 marker begins.
    for (int v : {0xFF, 0xD8, 0xFF, 0xE0, 0, 4, int{'a'}, int{'b'}, 0xFF, 0xC0, 0, 8, 8, 0, 1, 0, 1, 1, 0xFF,
                  0xDA, 0, 3, 1}) {
      b.push_back(static_cast<std::uint8_t>(v));
    }
    // Scan data goes in unaltered, so each case spells out its own stuffing (FF 00) and restart
    // markers (FF D0).
    for (int v : scanData) b.push_back(static_cast<std::uint8_t>(v));
    if (eoi) {
      b.push_back(0xFF);
      b.push_back(0xD9);
    }
    return b;
  };
  struct Case {
    const char* name;
    Bytes bytes;
    bool complete;
  } cases[] = {
      {"plain", make({1, 2, 3}), true},
      {"stuffed and restart", make({0xFF, 0x00, 5, 0xFF, 0xD0, 6, 0xFF, 0xFF, 0x00}), true},
      {"trailing bytes after the end", [&] { Bytes b = make({1}); b.push_back(9); return b; }(),
       true},
      {"no end of image", make({1, 2, 3}, false), false},
      {"ends inside the scan", make({1, 0xFF}, false), false},
      {"no start of image", Bytes{0xFF, 0xD9, 0xFF, 0xD9}, false},
      {"end before any scan", jpegOf({0xFF, 0xD8, 0xFF, 0xD9}), false},
      {"scan before the frame", jpegOf({0xFF, 0xD8, 0xFF, 0xDA, 0, 3, 1, 0xFF, 0xD9}), false},
      {"segment runs past the end", jpegOf({0xFF, 0xD8, 0xFF, 0xE0, 0, 40, 1, 2}), false},
      {"segment length below two", jpegOf({0xFF, 0xD8, 0xFF, 0xE0, 0, 1, 0xFF, 0xD9}), false},
      {"stray bytes between segments", [&] {
         Bytes b = make({1});
         // Offset 8 lies between the end of APP0 and the SOF0 marker, so the walk has to skip two
         // bytes to find the frame.
         b.insert(b.begin() + 8, {0x00, 0x12});
         return b;
       }(), true},
      {"stray bytes only", jpegOf({0xFF, 0xD8, 0x12, 0x34}), false},
  };
  for (const Case& c : cases) {
    // Reset for each case, or the 8 from an earlier one could hide a precision that was never set.
    int precision = 0;
    EXPECT_EQ(jpegSegmentsWhole(c.bytes, &precision), c.complete) << c.name;
    if (c.complete) {
      EXPECT_EQ(precision, 8) << c.name;
    }
  }
}

TEST(PngCheck, NeedsEveryRowWithAValidFilter) {
  // One room serves all the cases, so rows left from a good image must not make a later, damaged
  // one pass.
  platform::Scratch room;
  // 3x2 RGB 8-bit: rows of 1 + 9 bytes.
  Bytes raw = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 4, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  Bytes complete = deflateAll(raw);
  Bytes badFilter = raw;
  // Index 10 is the second row's filter byte, each row being 10 bytes. PNG defines types 0 to 4,
  // so 5 is the first invalid one.
  badFilter[10] = 5;
  Bytes longer = raw;
  longer.push_back(0);
  Bytes corrupt = complete;
  // The rows still inflate in full; only the comparison at the very end of the stream can fail.
  corrupt.back() ^= 1;  // adler-32
  struct Case {
    const char* name;
    Bytes idat;
    bool ok;
  } cases[] = {
      {"complete", complete, true},
      {"extra data after the rows", deflateAll(longer), true},
      {"truncated stream", Bytes(complete.begin(), complete.end() - 5), false},
      {"too few rows", deflateAll(Bytes(raw.begin(), raw.begin() + 10)), false},
      {"unknown filter type", deflateAll(badFilter), false},
      {"checksum wrong", corrupt, false},
      {"not zlib", Bytes(20, 0x55), false},
      {"empty", Bytes{}, false},
  };
  for (const Case& c : cases) {
    PngData png;
    png.colorType = 2;
    png.bitDepth = 8;
    setImageData(png, c.idat);
    EXPECT_EQ(pngDataWhole(png, 3, 2, room), c.ok) << c.name;
    EXPECT_EQ(wholeStreamed(png, 3, 2), c.ok) << c.name << ", piece by piece";
  }
}

TEST(PngCheck, RowLengthFollowsDepthAndColourType) {
  platform::Scratch room;
  // 10 pixels of 1-bit gray: 2 bytes a row; of 16-bit RGB: 60 bytes a row.
  for (auto [type, depth, rowBytes] : {std::tuple{0, 1, 2}, {2, 16, 60}, {3, 4, 5}}) {
    PngData png;
    png.colorType = static_cast<std::uint8_t>(type);
    png.bitDepth = static_cast<std::uint8_t>(depth);
    // Zeros make every filter byte type 0, which is valid, so only the length decides.
    Bytes raw(3 * (1 + static_cast<std::size_t>(rowBytes)), 0);
    setImageData(png, deflateAll(raw));
    EXPECT_TRUE(pngDataWhole(png, 10, 3, room));
    EXPECT_TRUE(wholeStreamed(png, 10, 3));
    // Since extra data is accepted, the full length passing shows only that the computed row is
    // not too long. Failing with one byte less shows that it is not too short either.
    raw.pop_back();
    setImageData(png, deflateAll(raw));
    EXPECT_FALSE(pngDataWhole(png, 10, 3, room));
    EXPECT_FALSE(wholeStreamed(png, 10, 3));
  }
}

TEST(PngRows, GivesTheFilteredRowsAndTellsHowTheStreamEnds) {
  // 2x3 gray+alpha 8-bit: rows of 1 + 4 bytes, each with its own filter type.
  const Bytes raw = {0, 1, 2, 3, 4, 1, 5, 6, 7, 8, 4, 9, 10, 11, 12};
  Bytes longer = raw;
  longer.push_back(0);
  for (std::uint64_t wholeAtMost : {PngRows::kWholeAtMost, std::uint64_t{0}}) {
    SCOPED_TRACE(wholeAtMost ? "inflated whole" : "piece by piece");
    Scratch room;
    PngData png;
    png.colorType = 4;
    png.bitDepth = 8;
    setImageData(png, deflateAll(raw));
    {
      // The block ends this reader before the data it was made from is replaced.
      PngRows rows(png, 2, 3, room, wholeAtMost);
      // The filter byte is counted: 1 + 2 pixels x 2 samples = 5.
      ASSERT_EQ(rows.rowBytes(), 5u);
      for (std::size_t y = 0; y < 3; ++y) {
        const std::uint8_t* row = rows.next();
        ASSERT_NE(row, nullptr);
        // Rows come still filtered, filter byte first: row 1 is bytes 5 to 9 of raw.
        EXPECT_EQ(Bytes(row, row + 5), Bytes(raw.begin() + 5 * y, raw.begin() + 5 * y + 5));
      }
      // A null here is the normal end, the same answer as for a missing row; finish() tells the
      // two apart.
      EXPECT_EQ(rows.next(), nullptr);
      EXPECT_TRUE(rows.finish(false));
    }
    setImageData(png, deflateAll(longer));
    for (bool moreAllowed : {false, true}) {
      PngRows rows(png, 2, 3, room, wholeAtMost);
      for (int y = 0; y < 3; ++y) ASSERT_NE(rows.next(), nullptr);
      EXPECT_EQ(rows.finish(moreAllowed), moreAllowed) << "a byte more than the rows";
    }
    // Declared one row higher than the data: 16 bytes are three rows and a single byte of the
    // fourth. Allowing more data does not excuse a row that is missing.
    PngRows cut(png, 2, 4, room, wholeAtMost);
    for (int y = 0; y < 3; ++y) ASSERT_NE(cut.next(), nullptr);
    EXPECT_EQ(cut.next(), nullptr) << "a fourth row of one byte";
    EXPECT_FALSE(cut.finish(true));
  }
}

TEST(PngRows, KeepsItsRoomForTheNextImage) {
  Scratch room;
  PngData png;
  png.colorType = 0;
  png.bitDepth = 8;
  setImageData(png, deflateAll(Bytes(1001 * 1000, 0)));
  EXPECT_TRUE(pngDataWhole(png, 1000, 1000, room));
  // Taken before the second image, so that the same address and capacity afterwards show the room
  // was neither reallocated nor shrunk for its mere 110 bytes.
  const std::uint8_t* first = room.data();
  const std::size_t capacity = room.capacity();
  EXPECT_GE(capacity, 1001u * 1000);
  setImageData(png, deflateAll(Bytes(11 * 10, 0)));
  EXPECT_TRUE(pngDataWhole(png, 10, 10, room));
  EXPECT_EQ(room.data(), first);
  EXPECT_EQ(room.capacity(), capacity);
}

}  // namespace
}  // namespace platform::image
