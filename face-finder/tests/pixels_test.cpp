#include "face-finder/pixels.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace facefinder {
namespace {

platform::image::Bitmap bitmap(int width, int height, int channels, int depth,
                               std::vector<std::uint8_t> pixels) {
  platform::image::Bitmap b;
  b.width = static_cast<std::uint32_t>(width);
  b.height = static_cast<std::uint32_t>(height);
  b.channels = channels;
  b.bitDepth = depth;
  b.stride = static_cast<std::size_t>(width) * channels * depth / 8;
  b.pixels = std::move(pixels);
  return b;
}

std::vector<std::uint8_t> rgbOf(const RgbImage& image) {
  std::vector<std::uint8_t> out;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width * image.channels; ++x)
      out.push_back(image.data[static_cast<std::size_t>(y) * image.stride + x]);
  return out;
}

TEST(FacePixels, EachLayoutBecomesGreyOrRgb) {
  // 8-bit grey and RGB are used as they are, without a copy.
  const auto grey = bitmap(2, 1, 1, 8, {10, 200});
  const auto g = toRgb(grey);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->data, grey.pixels.data());
  EXPECT_EQ(g->channels, 1);
  // Alpha dropped; 16-bit big-endian samples rounded to 8 bits.
  EXPECT_EQ(rgbOf(*toRgb(bitmap(1, 1, 4, 8, {1, 2, 3, 0}))), (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(rgbOf(*toRgb(bitmap(1, 1, 2, 16, {0xff, 0xff, 0, 0}))), (std::vector<std::uint8_t>{255}));
  EXPECT_EQ(rgbOf(*toRgb(bitmap(1, 1, 3, 16, {0x80, 0x7f, 0, 0x80, 0xff, 0xff}))),
            (std::vector<std::uint8_t>{128, 0, 255}));
  // CMYK: no ink is white, full black ink is black, cyan alone takes the red away.
  auto cmyk = bitmap(3, 1, 4, 8, {0, 0, 0, 0, 0, 0, 0, 255, 255, 0, 0, 0});
  cmyk.cmyk = true;
  EXPECT_EQ(rgbOf(*toRgb(cmyk)),
            (std::vector<std::uint8_t>{255, 255, 255, 0, 0, 0, 0, 255, 255}));
  // Not a layout: no pixels.
  EXPECT_FALSE(toRgb(bitmap(1, 1, 5, 8, {0, 0, 0, 0, 0})));
  EXPECT_FALSE(toRgb(bitmap(4, 4, 3, 8, {1, 2, 3})));
}

TEST(FacePixels, GreyWeighsTheChannels) {
  const auto colours = bitmap(3, 1, 3, 8, {255, 0, 0, 0, 255, 0, 255, 255, 255});
  const auto rgb = toRgb(colours);
  const RgbImage grey = toGrey(*rgb);
  EXPECT_EQ(rgbOf(grey), (std::vector<std::uint8_t>{76, 150, 255}));
}

// Samples `image` as told into a frame and returns the frame's red plane, back in 0..255.
std::vector<float> red(const RgbImage& image, double left, double top, double scale, int width,
                       int height, int frameWidth, int frameHeight) {
  std::vector<float> planes(3 * static_cast<std::size_t>(frameWidth) * frameHeight, 7.f);
  sampleInto(image, left, top, scale, scale, width, height, planes.data(), frameWidth,
             frameHeight);
  std::vector<float> out(planes.begin(), planes.begin() + frameWidth * frameHeight);
  for (float& v : out) v = (v + 1) * 127.5f;
  return out;
}

TEST(FacePixels, ShrinkingAveragesEnlargingInterpolatesOutsideIsBlack) {
  const auto grey = bitmap(4, 2, 1, 8, {0, 100, 200, 40, 0, 100, 200, 40});
  const auto image = toRgb(grey);
  // Halved: each output pixel the mean of the 2x2 it covers.
  const auto half = red(*image, 0, 0, 0.5, 2, 1, 2, 1);
  EXPECT_NEAR(half[0], 50, 1e-3);
  EXPECT_NEAR(half[1], 120, 1e-3);
  // Doubled: linear between pixel centres.
  const auto twice = red(*image, 0, 0, 2, 8, 4, 8, 4);
  EXPECT_NEAR(twice[1], 25, 1e-3);
  EXPECT_NEAR(twice[2], 75, 1e-3);
  // A window reaching past the left edge: black there; the frame beyond the picture black too.
  const auto shifted = red(*image, -2, 0, 1, 4, 2, 6, 3);
  EXPECT_NEAR(shifted[0], 0, 1e-3);
  EXPECT_NEAR(shifted[2], 0, 1e-3);
  EXPECT_NEAR(shifted[3], 100, 1e-3);
  EXPECT_NEAR(shifted[4], 0, 1e-3);  // outside the 4-wide picture in a 6-wide frame
  EXPECT_NEAR(shifted[2 * 6 + 3], 0, 1e-3);
}

// The mean of the pixels under each output pixel, weighted by how much of it each covers: the
// shrink written out plainly, to hold the resampler's row-by-row bookkeeping against.
float coverMean(const std::vector<std::uint8_t>& pixels, int width, int height, double left,
                double top, double scale, int x, int y) {
  const double x0 = left + x / scale, x1 = left + (x + 1) / scale;
  const double y0 = top + y / scale, y1 = top + (y + 1) / scale;
  double sum = 0;
  for (int sy = 0; sy < height; ++sy)
    for (int sx = 0; sx < width; ++sx) {
      const double across = std::max(0.0, std::min<double>(x1, sx + 1) - std::max<double>(x0, sx));
      const double down = std::max(0.0, std::min<double>(y1, sy + 1) - std::max<double>(y0, sy));
      sum += across * down * pixels[static_cast<std::size_t>(sy) * width + sx];
    }
  return static_cast<float>(sum * scale * scale);
}

TEST(FacePixels, ShrinkingByAnyScaleMatchesTheMeanOfTheCoveredPixels) {
  // Rows shared by neighbouring output rows (0.4), several rows a row (1/3, 0.23), windows
  // starting inside the image and reaching past its bottom edge.
  constexpr int kWidth = 37, kHeight = 29;
  std::vector<std::uint8_t> pixels(kWidth * kHeight);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 97 % 251);
  const auto grey = bitmap(kWidth, kHeight, 1, 8, pixels);
  const auto image = toRgb(grey);
  struct Case {
    double left, top, scale;
    int width, height;
  };
  for (const Case c : {Case{0, 0, 0.4, 14, 11}, Case{3, 2, 1.0 / 3, 11, 9}, Case{1.5, 7.25, 0.23, 8, 8}}) {
    SCOPED_TRACE(c.scale);
    const int frameWidth = c.width + 2, frameHeight = c.height + 1;
    const auto out = red(*image, c.left, c.top, c.scale, c.width, c.height, frameWidth, frameHeight);
    for (int y = 0; y < frameHeight; ++y)
      for (int x = 0; x < frameWidth; ++x) {
        const float want = x < c.width && y < c.height
                               ? coverMean(pixels, kWidth, kHeight, c.left, c.top, c.scale, x, y)
                               : 0.f;
        ASSERT_NEAR(out[static_cast<std::size_t>(y) * frameWidth + x], want, 0.02f)
            << "at " << x << "," << y;
      }
  }
}

}  // namespace
}  // namespace facefinder
