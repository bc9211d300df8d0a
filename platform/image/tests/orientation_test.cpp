// Orientation applied to decoded pixels, checked against the EXIF definition of each value.

#include "platform/image/orientation.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/image/tests/fixtures.hpp"

namespace {

using namespace fixtures;
using platform::image::Bitmap;
using platform::image::Image;
using platform::image::orient;

// A distinct sample for each pixel (0..5) and channel; 16-bit ones have two different bytes.
int sampleOf(int pixel, int channel, int bitDepth) {
  const int v = (pixel + 1) * 10 + channel;
  return bitDepth == 16 ? v * 256 + (255 - v) : v;
}

// The stored picture, 3 x 2:   a b c
//                              d e f
// with `padding` unused bytes at the end of each row.
Bitmap letters(int channels, int bitDepth, std::size_t padding) {
  Bitmap b;
  b.width = 3;
  b.height = 2;
  b.channels = channels;
  b.bitDepth = bitDepth;
  const std::size_t sampleBytes = static_cast<std::size_t>(bitDepth / 8);
  b.stride = 3 * channels * sampleBytes + padding;
  b.pixels.assign(b.stride * 2, 0xee);
  b.iccProfile = {1, 2, 3};
  for (int i = 0; i < 6; ++i) {
    std::uint8_t* p = b.pixels.data() + (i / 3) * b.stride + (i % 3) * channels * sampleBytes;
    for (int c = 0; c < channels; ++c) {
      const int v = sampleOf(i, c, bitDepth);
      if (bitDepth == 16) {
        p[2 * c] = static_cast<std::uint8_t>(v >> 8);
        p[2 * c + 1] = static_cast<std::uint8_t>(v);
      } else {
        p[c] = static_cast<std::uint8_t>(v);
      }
    }
  }
  return b;
}

// Which stored pixel a shown pixel is: its samples must be that pixel's, every channel.
char letterAt(const Bitmap& b, std::uint32_t x, std::uint32_t y) {
  const std::size_t sampleBytes = static_cast<std::size_t>(b.bitDepth / 8);
  const std::uint8_t* p = b.pixels.data() + y * b.stride + x * b.channels * sampleBytes;
  for (int i = 0; i < 6; ++i) {
    bool same = true;
    for (int c = 0; c < b.channels; ++c) {
      const int got = sampleBytes == 2 ? (p[2 * c] << 8 | p[2 * c + 1]) : p[c];
      same = same && got == sampleOf(i, c, b.bitDepth);
    }
    if (same) return static_cast<char>('a' + i);
  }
  return '?';
}

std::string shownRows(const Bitmap& b) {
  std::string rows;
  for (std::uint32_t y = 0; y < b.height; ++y) {
    if (y) rows += '/';
    for (std::uint32_t x = 0; x < b.width; ++x) rows += letterAt(b, x, y);
  }
  return rows;
}

// The EXIF definition names where the stored 0th row and 0th column sit when shown.
TEST(Orient, EveryValueOnEveryPixelShape) {
  const struct {
    int orientation;
    const char* shown;  // rows top to bottom, '/' between rows
  } kCases[] = {
      {1, "abc/def"},   // 0th row at the top, 0th column on the left
      {2, "cba/fed"},   // top, right
      {3, "fed/cba"},   // bottom, right
      {4, "def/abc"},   // bottom, left
      {5, "ad/be/cf"},  // left, top
      {6, "da/eb/fc"},  // right, top
      {7, "fc/eb/da"},  // right, bottom
      {8, "cf/be/ad"},  // left, bottom
      {0, "abc/def"},   // out of range: as stored
      {9, "abc/def"},
  };
  for (int bitDepth : {8, 16}) {
    for (int channels = 1; channels <= 4; ++channels) {
      for (std::size_t padding : {0, 5}) {
        const Bitmap stored = letters(channels, bitDepth, padding);
        for (const auto& c : kCases) {
          SCOPED_TRACE(testing::Message() << "orientation " << c.orientation << ", " << channels
                                          << " channels, " << bitDepth << " bit, padding "
                                          << padding);
          const Bitmap shown = orient(stored, c.orientation);
          EXPECT_EQ(shownRows(shown), c.shown);
          const bool swaps = c.orientation >= 5 && c.orientation <= 8;
          EXPECT_EQ(shown.width, swaps ? 2u : 3u);
          EXPECT_EQ(shown.height, swaps ? 3u : 2u);
          EXPECT_EQ(shown.channels, channels);
          EXPECT_EQ(shown.bitDepth, bitDepth);
          EXPECT_EQ(shown.stride, shown.width * channels * (bitDepth / 8));
          EXPECT_EQ(shown.pixels.size(), shown.stride * shown.height);
          EXPECT_EQ(shown.iccProfile, stored.iccProfile);
        }
      }
    }
  }
}

// Each orientation undone by its inverse gives back every byte, on a larger odd-sided bitmap.
TEST(Orient, InverseGivesBackTheStoredPixels) {
  const int kInverse[] = {0, 1, 2, 3, 4, 5, 8, 7, 6};
  std::mt19937 random(7);
  for (int channels : {1, 3, 4}) {
    Bitmap stored;
    stored.width = 13;
    stored.height = 7;
    stored.channels = channels;
    stored.bitDepth = 16;
    stored.stride = std::size_t{13} * channels * 2;
    stored.pixels.resize(stored.stride * 7);
    for (auto& byte : stored.pixels) byte = static_cast<std::uint8_t>(random());
    for (int o = 1; o <= 8; ++o) {
      const Bitmap back = orient(orient(stored, o), kInverse[o]);
      EXPECT_EQ(back.width, stored.width) << o;
      EXPECT_EQ(back.pixels, stored.pixels) << "orientation " << o << ", " << channels;
    }
  }
}

TEST(Orient, EmptyBitmapStaysEmpty) {
  Bitmap empty;
  empty.channels = 3;
  const Bitmap shown = orient(empty, 6);
  EXPECT_EQ(shown.width, 0u);
  EXPECT_EQ(shown.height, 0u);
  EXPECT_TRUE(shown.pixels.empty());
}

// A real JPEG with an EXIF orientation tag: the known picture's quadrants come out where a
// viewer shows them.
TEST(DecodeShown, JpegWithExifOrientation) {
  // For each orientation, the stored quadrant (0 top-left, 1 top-right, 2 bottom-left,
  // 3 bottom-right) seen in each shown quadrant, in the same order.
  const int kShownFrom[9][4] = {{},           {0, 1, 2, 3}, {1, 0, 3, 2},
                                {3, 2, 1, 0}, {2, 3, 0, 1}, {0, 2, 1, 3},
                                {2, 0, 3, 1}, {3, 1, 2, 0}, {1, 3, 0, 2}};
  TempDir dir;
  writePattern(dir / "pattern.ppm");
  ASSERT_TRUE(run("convert " + (dir / "pattern.ppm").string() + " -quality 95 " +
                  (dir / "plain.jpg").string()));
  for (int o = 1; o <= 8; ++o) {
    SCOPED_TRACE(testing::Message() << "orientation " << o);
    std::string name = "o";
    name += std::to_string(o);
    name += ".jpg";
    const fs::path jpg = dir / name;
    fs::copy_file(dir / "plain.jpg", jpg);
    Bytes app1 = {'E', 'x', 'i', 'f', 0, 0};
    append(app1, exifBlock(o));
    addJpegSegment(jpg, 0xe1, app1);

    auto image = Image::open(jpg);
    ASSERT_TRUE(image) << o;
    ASSERT_EQ(image->info().orientation, o);
    std::optional<Bitmap> shown = image->decodeShown();
    ASSERT_TRUE(shown) << o;
    const bool swaps = o >= 5;
    ASSERT_EQ(shown->width, swaps ? kHeight : kWidth) << o;
    ASSERT_EQ(shown->height, swaps ? kWidth : kHeight) << o;
    EXPECT_DOUBLE_EQ(image->info().pointWidth(), shown->width) << o;
    EXPECT_DOUBLE_EQ(image->info().pointHeight(), shown->height) << o;
    for (int q = 0; q < 4; ++q) {
      const std::uint32_t x = shown->width / 4 * (q % 2 == 0 ? 1 : 3);
      const std::uint32_t y = shown->height / 4 * (q < 2 ? 1 : 3);
      const Rgba got = pixel(*shown, x, y);
      const Rgba& want = kQuadrants[kShownFrom[o][q]];
      for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(got[c], want[c], 24) << "orientation " << o << " quadrant " << q;
      }
    }
    // The pixels as stored are still what decode() gives.
    std::optional<Bitmap> stored = image->decode();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->width, kWidth);
    if (o == 1) {
      EXPECT_EQ(stored->pixels, shown->pixels);
    }
  }
}

}  // namespace
