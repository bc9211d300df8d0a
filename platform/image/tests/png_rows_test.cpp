// PNG pixels without libpng: images written by libpng with each filter forced, in every layout the
// fast path takes, must decode to the very samples written, as bitmaps and as ARGB words; damaged
// rows are refused.

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/image/image.hpp"

namespace {

using platform::image::Image;
using Bytes = std::vector<std::uint8_t>;

// `channels` has to agree with `colorType`, since neither is derived from the other: the sample
// buffer is sized from `channels`, while libpng works out how much of it to read per row from
// `colorType` and `bitDepth`.
struct Layout {
  int colorType;
  int bitDepth;
  int channels;
};

// Samples that make every filter and every branch of the Paeth predictor do work: smooth ramps,
// hard edges and noise, different per channel.
Bytes samplesFor(const Layout& layout, int width, int height) {
  const int bytes = layout.bitDepth / 8;
  Bytes samples(static_cast<std::size_t>(width * height * layout.channels * bytes));
  // A fixed start value makes the samples the same on every run, so a failure can be repeated.
  std::uint32_t noise = 12345;
  std::size_t at = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < layout.channels; ++c) {
        noise = noise * 1103515245u + 12345u;
        // Blocks 7 pixels wide and 5 high take turns between ramp, edges and noise. Adding `c`
        // shifts the turn, so neighbouring channels of one pixel are in different regions: at x =
        // 7, y = 5 channel 0 gets region 2 (noise) and channel 1 region 0 (ramp).
        const int region = (x / 7 + y / 5 + c) % 3;
        const std::uint32_t value = region == 0 ? (x * 9 + y * 3 + c * 40) : region == 1 ? ((x ^ y) * 31) : (noise >> 16);
        // High byte first, as PNG stores 16-bit samples. The shift binds tighter than the xor,
        // which changes only the low byte of a 16-bit sample: 300 (0x012C) becomes 0x01, 0x61.
        // With 8 bits the value is just cut to its low byte, 44.
        for (int b = 0; b < bytes; ++b) samples[at++] = static_cast<std::uint8_t>(value >> (8 * (bytes - 1 - b)) ^ (b * 77));
      }
    }
  }
  return samples;
}

// libpng hands over the file in pieces, so each call appends. The io pointer is the vector given
// to `png_set_write_fn`, which must outlive the writing.
void collect(png_structp png, png_bytep data, png_size_t size) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + size);
}

// `samples` holds the rows top to bottom without padding or filter bytes; `filter` is a mask of
// libpng filter flags, not a filter type number.
Bytes encode(const Layout& layout, int filter, int width, int height, const Bytes& samples) {
  Bytes file;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &file, collect, nullptr);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), layout.bitDepth,
               layout.colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Set before the first row, so that it governs the whole image. With several bits in the mask
  // libpng picks a filter for each row.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, filter);
  png_write_info(png, info);
  const std::size_t stride = samples.size() / static_cast<std::size_t>(height);
  for (int y = 0; y < height; ++y) png_write_row(png, samples.data() + static_cast<std::size_t>(y) * stride);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return file;
}

constexpr Layout kLayouts[] = {{PNG_COLOR_TYPE_GRAY, 8, 1},  {PNG_COLOR_TYPE_GRAY_ALPHA, 8, 2},
                               {PNG_COLOR_TYPE_RGB, 8, 3},   {PNG_COLOR_TYPE_RGB_ALPHA, 8, 4},
                               {PNG_COLOR_TYPE_GRAY, 16, 1}, {PNG_COLOR_TYPE_GRAY_ALPHA, 16, 2},
                               {PNG_COLOR_TYPE_RGB, 16, 3},  {PNG_COLOR_TYPE_RGB_ALPHA, 16, 4}};
// The last mask leaves the choice to libpng, so rows with different filters can follow one another
// in one image.
constexpr int kFilters[] = {PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP, PNG_FILTER_AVG, PNG_FILTER_PAETH,
                            PNG_ALL_FILTERS};

TEST(PngRows, EveryFilterInEveryLayoutGivesTheSamplesWritten) {
  constexpr int kWidth = 37, kHeight = 23;
  for (const Layout& layout : kLayouts) {
    const Bytes samples = samplesFor(layout, kWidth, kHeight);
    for (int filter : kFilters) {
      SCOPED_TRACE("colour type " + std::to_string(layout.colorType) + ", " + std::to_string(layout.bitDepth) +
                   " bits, filter mask " + std::to_string(filter));
      auto image = Image::fromBytes(encode(layout, filter, kWidth, kHeight, samples));
      ASSERT_TRUE(image);
      auto bitmap = image->decode();
      ASSERT_TRUE(bitmap);
      EXPECT_EQ(bitmap->channels, layout.channels);
      EXPECT_EQ(bitmap->bitDepth, layout.bitDepth);
      // Rows must be packed: 37 pixels of 16-bit RGB take exactly 222 bytes.
      EXPECT_EQ(bitmap->stride, samples.size() / kHeight);
      // Comparing inside `EXPECT_TRUE` keeps a mismatch from printing both buffers.
      EXPECT_TRUE(bitmap->pixels == samples);
    }
  }
}

// The premultiplied word of one pixel, straight from the definition: x * a / 255, rounded.
std::uint32_t argbOf(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
  // Adding half the divisor in doubled terms rounds to nearest in integers: x = 3, a = 128 is 384
  // / 255 = 1.51, and (768 + 255) / 510 gives 2. With a = 255 x comes back unchanged.
  auto mul = [a](std::uint32_t x) { return (x * a * 2 + 255) / 510; };
  return a << 24 | mul(r) << 16 | mul(g) << 8 | mul(b);
}

// The words of the samples as written: the high byte of 16-bit samples, gray on all three colours.
std::vector<std::uint32_t> argbOf(const Layout& layout, const Bytes& samples) {
  const std::size_t bytes = static_cast<std::size_t>(layout.bitDepth / 8);
  std::vector<std::uint32_t> words;
  for (std::size_t at = 0; at < samples.size(); at += bytes * static_cast<std::size_t>(layout.channels)) {
    // The first byte of a sample is its high byte, so 16-bit samples are truncated, not rounded.
    auto sample = [&](int c) { return std::uint32_t{samples[at + static_cast<std::size_t>(c) * bytes]}; };
    // Channel counts 2 and 4 carry alpha, as the last channel; without it a pixel counts as
    // opaque.
    const bool gray = layout.channels <= 2, alpha = layout.channels % 2 == 0;
    words.push_back(argbOf(sample(0), sample(gray ? 0 : 1), sample(gray ? 0 : 2), alpha ? sample(layout.channels - 1) : 255));
  }
  return words;
}

// The words written straight from the image data (8 bits) and those made from a bitmap (16 bits)
// alike; tall and wide enough that the rows written over the data as it is read reach it.
TEST(PngRows, ArgbWordsInEveryLayout) {
  // One column leaves no pixel to the left to predict from, and one row leaves none above.
  constexpr struct { int width, height; } kSizes[] = {{37, 23}, {1, 9}, {300, 1}, {640, 120}};
  for (const auto& size : kSizes) {
    for (const Layout& layout : kLayouts) {
      const Bytes samples = samplesFor(layout, size.width, size.height);
      for (int filter : {PNG_FILTER_NONE, PNG_FILTER_PAETH, PNG_ALL_FILTERS}) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + ", colour type " +
                     std::to_string(layout.colorType) + ", " + std::to_string(layout.bitDepth) +
                     " bits, filter mask " + std::to_string(filter));
        auto argb = Image::fromBytes(encode(layout, filter, size.width, size.height, samples))->decodeArgb();
        ASSERT_TRUE(argb);
        EXPECT_EQ(argb->width, static_cast<std::uint32_t>(size.width));
        EXPECT_EQ(argb->height, static_cast<std::uint32_t>(size.height));
        EXPECT_TRUE(std::vector<std::uint32_t>(argb->pixels.begin(), argb->pixels.end()) == argbOf(layout, samples));
      }
    }
  }
}

// Expected words are written out by hand, so this check does not lean on `argbOf`: opaque gray 10
// repeats 0x0A in each colour, and zero alpha clears the colours too.
TEST(PngRows, ArgbWordsOfGrayAndDeepSamples) {
  const Layout grayAlpha{PNG_COLOR_TYPE_GRAY_ALPHA, 8, 2}, deep{PNG_COLOR_TYPE_RGB, 16, 3};
  auto gray = Image::fromBytes(encode(grayAlpha, PNG_FILTER_NONE, 2, 1, {10, 255, 20, 0}))->decodeArgb();
  ASSERT_TRUE(gray);
  EXPECT_EQ(std::vector<std::uint32_t>(gray->pixels.begin(), gray->pixels.end()),
            (std::vector<std::uint32_t>{0xFF0A0A0Au, 0x00000000u}));
  auto wide = Image::fromBytes(encode(deep, PNG_FILTER_NONE, 1, 1, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}))->decodeArgb();
  ASSERT_TRUE(wide);
  EXPECT_EQ(std::vector<std::uint32_t>(wide->pixels.begin(), wide->pixels.end()),
            (std::vector<std::uint32_t>{0xFF12569Au}));
}

// The file with its one IDAT chunk's data replaced by `data` (length and CRC made right).
Bytes withImageData(const Bytes& file, const Bytes& data) {
  // Chunks start after the 8-byte signature. `at` stays on a chunk's length field, with the type 4
  // bytes further on. The file must contain an IDAT, as only that ends the loop.
  std::size_t at = 8;
  while (std::memcmp(file.data() + at + 4, "IDAT", 4) != 0) {
    // Length, type and CRC take 12 bytes besides the data, so the 13-byte IHDR moves `at` from 8
    // to 33.
    at += 12 + (std::size_t{file[at]} << 24 | std::size_t{file[at + 1]} << 16 | std::size_t{file[at + 2]} << 8 | file[at + 3]);
  }
  const std::size_t old = std::size_t{file[at]} << 24 | std::size_t{file[at + 1]} << 16 | std::size_t{file[at + 2]} << 8 | file[at + 3];
  Bytes out(file.begin(), file.begin() + static_cast<long>(at));
  const std::uint32_t n = static_cast<std::uint32_t>(data.size());
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(n >> s));
  const std::size_t typeAt = out.size();
  out.insert(out.end(), {'I', 'D', 'A', 'T'});
  out.insert(out.end(), data.begin(), data.end());
  // A chunk's CRC covers its type and data but not its length, hence the start at `typeAt` and the
  // 4 extra bytes.
  const std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, out.data() + typeAt, static_cast<uInt>(4 + data.size())));
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(crc >> s));
  out.insert(out.end(), file.begin() + static_cast<long>(at + 12 + old), file.end());
  return out;
}

Bytes deflated(const Bytes& raw) {
  // `size` goes in as the worst-case capacity and comes back as the length really used, to which
  // the buffer is then cut.
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  Bytes out(size);
  compress(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()));
  out.resize(size);
  return out;
}

TEST(PngRows, DamagedRowsAreRefused) {
  constexpr int kWidth = 5, kHeight = 4;
  const Layout rgb{PNG_COLOR_TYPE_RGB, 8, 3};
  const Bytes file = encode(rgb, PNG_FILTER_NONE, kWidth, kHeight, samplesFor(rgb, kWidth, kHeight));
  const Bytes rows(kHeight * (1 + kWidth * 3), 0);  // every row unfiltered, black

  Bytes unknownFilter = rows;
  // Each row is 16 bytes, a filter byte and 15 of samples, so index 32 is the filter byte of the
  // third row. PNG defines types 0 to 4 only.
  unknownFilter[2 * (1 + kWidth * 3)] = 5;
  Bytes rowMissing(rows.begin(), rows.end() - (1 + kWidth * 3));
  Bytes badChecksum = deflated(rows);
  // A zlib stream ends with the Adler-32 of its uncompressed data, so the rows themselves still
  // inflate intact. The chunk CRC is computed afterwards and matches, leaving this checksum as the
  // only thing wrong.
  badChecksum.back() ^= 1;

  ASSERT_TRUE(Image::fromBytes(withImageData(file, deflated(rows)))->decode());  // the edit itself is sound
  for (const Bytes& data : {deflated(unknownFilter), deflated(rowMissing), badChecksum}) {
    auto image = Image::fromBytes(withImageData(file, data));
    // Refusal may come on opening or on decoding; either passes, but both decoding calls must
    // refuse.
    EXPECT_TRUE(!image || !image->decode());
    EXPECT_TRUE(!image || !image->decodeArgb());
  }
}

}  // namespace
