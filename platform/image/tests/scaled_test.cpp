// Decoding to a requested size, in every format, against a reference downscale: the known picture
// filtered exactly as asked (in doubles, every source pixel), and ImageMagick's own -resize at
// chosen pixels. The picture has
// one-pixel stripes, which any sampling that skips pixels turns into solid black or white.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include "platform/image/image.hpp"
#include "platform/image/resample.hpp"
#include "platform/image/tests/fixtures.hpp"

namespace {

using namespace fixtures;
using platform::image::ArgbBitmap;
using platform::image::Bitmap;
using platform::image::Image;

constexpr std::uint32_t kW = 300, kH = 200;

// Left half: black and white columns in turn (text at its finest); right half: a red top and a
// blue bottom.
std::array<double, 3> source(std::uint32_t x, std::uint32_t y) {
  if (x < kW / 2) return x % 2 == 0 ? std::array<double, 3>{0, 0, 0} : std::array<double, 3>{255, 255, 255};
  return y < kH / 2 ? std::array<double, 3>{220, 30, 40} : std::array<double, 3>{30, 60, 200};
}

void writeSource(const fs::path& path) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << kW << ' ' << kH << "\n255\n";
  for (std::uint32_t y = 0; y < kH; ++y) {
    for (std::uint32_t x = 0; x < kW; ++x) {
      for (double v : source(x, y)) out.put(static_cast<char>(v));
    }
  }
}

// Output pixel (i, j) of a w x h image made of the source by the filter asked for: along each
// side a triangle two output pixels wide around the output pixel's centre, in source pixels.
std::vector<std::pair<std::uint32_t, double>> weights(std::uint32_t i, std::uint32_t from, std::uint32_t to) {
  const double scale = double(from) / to, centre = (i + 0.5) * scale;
  std::vector<std::pair<std::uint32_t, double>> out;
  double total = 0;
  for (std::uint32_t k = 0; k < from; ++k) {
    const double w = 1 - std::fabs(k + 0.5 - centre) / scale;
    if (w > 0) out.emplace_back(k, w), total += w;
  }
  for (auto& [k, w] : out) w /= total;
  return out;
}

std::array<double, 3> reference(std::uint32_t i, std::uint32_t j, std::uint32_t w, std::uint32_t h) {
  std::array<double, 3> sum{};
  for (auto [y, wy] : weights(j, kH, h)) {
    for (auto [x, wx] : weights(i, kW, w)) {
      const auto c = source(x, y);
      for (int k = 0; k < 3; ++k) sum[k] += wx * wy * c[k];
    }
  }
  return sum;
}

std::array<int, 3> rgbAt(const ArgbBitmap& b, std::uint32_t x, std::uint32_t y) {
  const std::uint32_t p = b.pixels[std::size_t{y} * b.width + x];
  return {int(p >> 16 & 255), int(p >> 8 & 255), int(p & 255)};
}

// One pixel of an image file as ImageMagick reads it.
std::array<int, 3> magickPixel(const fs::path& file, std::uint32_t x, std::uint32_t y) {
  const std::string command = "convert " + file.string() + " -crop 1x1+" + std::to_string(x) + "+" +
                              std::to_string(y) + " -depth 8 rgb:-";
  std::array<int, 3> rgb{-1, -1, -1};
  if (FILE* pipe = popen(command.c_str(), "r")) {
    unsigned char bytes[3];
    if (std::fread(bytes, 1, 3, pipe) == 3) rgb = {bytes[0], bytes[1], bytes[2]};
    pclose(pipe);
  }
  return rgb;
}

struct Case {
  const char* name;
  const char* convert;  // arguments of convert between the source and the output
  const char* extension;
  int tolerance;        // per sample, against the reference (lossy formats)
};

const Case kCases[] = {
    {"png rgb", "", "png", 1},
    {"png 16-bit", "-depth 16", "png", 1},
    {"png palette", "PNG8:", "png", 1},
    {"png interlaced", "-interlace PNG", "png", 1},
    {"png gray+alpha", "-alpha on -colorspace Gray", "png", 1},
    // Lossy, and shrunk in two steps (its DCT, then the filter): held to its tolerance on the half
    // of flat colour only, as a JPEG does not keep one-pixel stripes as they are.
    {"jpeg", "-quality 98 -sampling-factor 1x1", "jpg", 24},
    {"jpeg cmyk", "-quality 98 -sampling-factor 1x1 -colorspace CMYK", "jpg", 24},
    {"gif", "", "gif", 1},
    {"tiff", "", "tif", 1},
    {"tiff tiled", "-define tiff:tile-geometry=64x48", "tif", 1},
    {"tiff planes", "-interlace Plane", "tif", 1},
    {"tiff palette", "-type Palette", "tif", 1},
    {"tiff cmyk", "-colorspace CMYK", "tif", 2},
    {"tiff cmyk 16-bit", "-colorspace CMYK -depth 16", "tif", 2},
    {"tiff floating point", "-depth 32 -define quantum:format=floating-point -compress zip", "tif", 1},
    {"tiff ycbcr", "-compress JPEG -quality 98 -sampling-factor 1x1 -colorspace YCbCr", "tif", 24},
    {"tiff ycbcr subsampled", "-compress JPEG -quality 98 -sampling-factor 2x2 -colorspace YCbCr", "tif", 24},
    {"webp", "-define webp:lossless=true", "webp", 1},
};

class Scaled : public testing::TestWithParam<Case> {};

TEST_P(Scaled, MatchesTheReferenceDownscale) {
  const Case& c = GetParam();
  TempDir dir;
  writeSource(dir / "source.ppm");
  std::string convert = c.convert;
  const bool prefix = !convert.empty() && convert.back() == ':';
  const fs::path file = dir / (std::string("image.") + c.extension);
  ASSERT_TRUE(run("convert " + (dir / "source.ppm").string() + " " + (prefix ? "" : convert) + " " +
                  (prefix ? convert : "") + file.string()));
  const bool gray = std::string(c.name).find("gray") != std::string::npos;
  const bool lossy = std::string(c.extension) == "jpg" || std::string(c.name).find("ycbcr") != std::string::npos;
  std::unique_ptr<Image> image = Image::open(file);
  ASSERT_TRUE(image) << c.name;
  // Shrunk by uneven factors, and a JPEG of an eighth (its DCT does part of it).
  for (auto [w, h] : {std::array<std::uint32_t, 2>{100, 80}, {97, 61}, {37, 25}, {300, 50}}) {
    std::optional<ArgbBitmap> scaled = image->decodeArgbScaled(w, h);
    ASSERT_TRUE(scaled) << c.name;
    ASSERT_EQ(scaled->width, w);
    ASSERT_EQ(scaled->height, h);
    for (std::uint32_t j = 0; j < h; j += 7) {
      for (std::uint32_t i = lossy ? w / 2 + 2 : 0; i < w; i += 5) {
        auto want = reference(i, j, w, h);
        if (gray) {
          const double luma = 0.212656 * want[0] + 0.715158 * want[1] + 0.072186 * want[2];
          want = {luma, luma, luma};
        }
        const auto got = rgbAt(*scaled, i, j);
        for (int k = 0; k < 3; ++k) {
          ASSERT_NEAR(got[k], want[k], c.tolerance + (gray ? 2 : 0))
              << c.name << " at " << i << "," << j << " of " << w << "x" << h << " channel " << k;
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, Scaled, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                           std::string name = info.param.name;
                           for (char& ch : name) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

// Against ImageMagick's -resize (its default filter) at chosen pixels: the stripes come out as
// the same mid gray, the flat colours as themselves, where sampling would give black or white.
TEST(ScaledAgainstMagick, StripesShrinkToGray) {
  TempDir dir;
  writeSource(dir / "source.ppm");
  ASSERT_TRUE(run("convert " + (dir / "source.ppm").string() + " " + (dir / "image.png").string()));
  ASSERT_TRUE(run("convert " + (dir / "image.png").string() + " -resize 97x61! " + (dir / "magick.png").string()));
  std::unique_ptr<Image> image = Image::open(dir / "image.png");
  ASSERT_TRUE(image);
  std::optional<ArgbBitmap> scaled = image->decodeArgbScaled(97, 61);
  ASSERT_TRUE(scaled);
  for (auto [x, y] : {std::array<std::uint32_t, 2>{10, 10}, {20, 30}, {40, 50}, {70, 15}, {90, 50}}) {
    const auto magick = magickPixel(dir / "magick.png", x, y);
    const auto got = rgbAt(*scaled, x, y);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], magick[k], 12) << x << "," << y << " channel " << k;
  }
}

// Sides that grow: linear between the source pixels' centres, flat at the ends.
TEST(Scaled, GrowsLinearly) {
  // 2x1: black, white.
  Bytes raw = {0, 0, 255};
  std::unique_ptr<Image> image = Image::fromBytes(minimalPng(2, 1, 8, 0, raw));
  ASSERT_TRUE(image);
  std::optional<ArgbBitmap> grown = image->decodeArgbScaled(8, 3);
  ASSERT_TRUE(grown);
  const int want[8] = {0, 0, 32, 96, 159, 223, 255, 255};
  for (std::uint32_t y = 0; y < 3; ++y) {
    for (std::uint32_t x = 0; x < 8; ++x) EXPECT_NEAR(rgbAt(*grown, x, y)[0], want[x], 1) << x << "," << y;
  }
}

// Premultiplied ARGB noise, every pixel's alpha at least alphaFloor.
ArgbBitmap noiseImage(std::uint32_t width, std::uint32_t height, std::uint32_t seed, std::uint32_t alphaFloor) {
  ArgbBitmap image;
  image.width = width;
  image.height = height;
  image.pixels.resize(std::size_t{width} * height);
  std::uint32_t noise = seed;
  for (std::uint32_t& p : image.pixels) {
    noise = noise * 1103515245u + 12345u;
    const std::uint32_t a = noise >> 24 | alphaFloor;
    p = a << 24 | (noise >> 8 & 0xFF) * a / 255 << 16 | (noise >> 16 & 0xFF) * a / 255 << 8 | (noise & 0xFF) * a / 255;
  }
  return image;
}

// The image's pixels handed to the resampler as an interlaced PNG's seven passes bring them.
void feedAdam7(platform::image::detail::Resampler& grid, const ArgbBitmap& source) {
  ASSERT_TRUE(grid.startGrid(source.width, source.height));
  // Adam7: the first row and column of each pass, and its steps down and across.
  const std::uint32_t passes[7][4] = {{0, 0, 8, 8}, {0, 4, 8, 8}, {4, 0, 8, 4}, {0, 2, 4, 4},
                                      {2, 0, 4, 2}, {0, 1, 2, 2}, {1, 0, 2, 1}};
  std::vector<std::uint32_t> words;
  for (const auto& [y0, x0, dy, dx] : passes) {
    for (std::uint32_t y = y0; y < source.height; y += dy) {
      words.clear();
      for (std::uint32_t x = x0; x < source.width; x += dx) words.push_back(source.pixels[std::size_t{y} * source.width + x]);
      ASSERT_TRUE(grid.gridRow(y, x0, dx, words.data(), static_cast<std::uint32_t>(words.size())));
    }
  }
}

// Every channel of every pixel within `levels` of the other image's.
void expectWithinLevels(const ArgbBitmap& a, const ArgbBitmap& b, int levels) {
  ASSERT_EQ(a.width, b.width);
  ASSERT_EQ(a.height, b.height);
  for (std::size_t i = 0; i < a.pixels.size(); ++i) {
    for (int shift = 0; shift < 32; shift += 8) {
      ASSERT_NEAR(int(a.pixels[i] >> shift & 255), int(b.pixels[i] >> shift & 255), levels)
          << a.width << "x" << a.height << " at " << i;
    }
  }
}

// A whole image made in bands of rows on several threads gives every pixel exactly as the rows
// taken one after another do, shrinking and growing, at the bands' edges too.
TEST(Scaled, BandsMatchTheRowsInTurn) {
  using platform::image::detail::Resampler;
  const ArgbBitmap source = noiseImage(517, 700, 12345, 0x80);
  for (auto [w, h] : {std::array<std::uint32_t, 2>{300, 260}, {600, 900}, {517, 1401}, {40, 699}}) {
    Resampler inBands(w, h), inTurn(w, h);
    ASSERT_TRUE(inBands.whole(source));
    ASSERT_TRUE(inTurn.start(source.width, source.height));
    for (std::uint32_t y = 0; y < source.height; ++y) {
      ASSERT_TRUE(inTurn.row(source.pixels.data() + std::size_t{y} * source.width));
    }
    std::optional<ArgbBitmap> a = inBands.finish(), b = inTurn.finish();
    ASSERT_TRUE(a && b) << w << "x" << h;
    EXPECT_TRUE(std::equal(a->pixels.begin(), a->pixels.end(), b->pixels.begin())) << w << "x" << h;
  }
}

// The passes of an interlaced image, each pixel added into the output at its share, give what
// the rows in turn give (but for the order of the sums: one level at most).
TEST(Scaled, GridRowsMatchTheRowsInTurn) {
  using platform::image::detail::Resampler;
  const ArgbBitmap source = noiseImage(301, 203, 99, 0x40);
  for (auto [w, h] : {std::array<std::uint32_t, 2>{100, 80}, {37, 203}, {602, 150}, {301, 203}}) {
    Resampler grid(w, h), inTurn(w, h);
    feedAdam7(grid, source);
    ASSERT_TRUE(inTurn.whole(source));
    std::optional<ArgbBitmap> a = grid.finish(), b = inTurn.finish();
    ASSERT_TRUE(a && b) << w << "x" << h;
    expectWithinLevels(*a, *b, 1);
  }
}

// Beyond the sums' bound the passes make a smaller image of the same shape first, stretched to
// the size asked for: on a smooth image that is what the rows in turn give, to a few levels.
TEST(Scaled, GridRowsBeyondTheSumsBoundAreMadeSmallerThenStretched) {
  using platform::image::detail::Resampler;
  const std::uint32_t w = 2400, h = 1800;  // 16 bytes a pixel: past the bound
  ASSERT_GT(16ull * w * h, Resampler::kGridSumBytes);
  ArgbBitmap source;
  source.width = 2 * w;
  source.height = 2 * h;
  source.pixels.resize(std::size_t{source.width} * source.height);
  for (std::uint32_t y = 0; y < source.height; ++y) {
    for (std::uint32_t x = 0; x < source.width; ++x) {
      source.pixels[std::size_t{y} * source.width + x] =
          0xFF000000u | (x * 255 / source.width) << 16 | (y * 255 / source.height) << 8 | 0x80;
    }
  }
  Resampler grid(w, h), inTurn(w, h);
  feedAdam7(grid, source);
  ASSERT_TRUE(inTurn.whole(source));
  std::optional<ArgbBitmap> a = grid.finish(), b = inTurn.finish();
  ASSERT_TRUE(a && b);
  expectWithinLevels(*a, *b, 2);
}

long peakKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// A checked build keeps freed blocks in quarantine (up to 256 MB): where a reader allocates and
// frees a buffer per band, the bound is an optimised build's.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kQuarantine = true;
#else
constexpr bool kQuarantine = false;
#endif

// Images whose full-size pixels would take gigabytes, made small with the memory of the small
// size (wide margins: the bound, not the figure, is the point).
TEST(ScaledMemory, FollowsTheOutputSize) {
  // A PNG of 16384 x 4096 (1-bit gray, half black, half white): 256 MB as ARGB words, so decoded a
  // row at a time. (Beyond the pixel bound the same path runs: the end-to-end tests show those.)
  const std::uint32_t side = 16384, rows = 4096;
  Bytes raw;
  Bytes row(1 + side / 8, 0);
  for (std::uint32_t i = side / 16; i < side / 8; ++i) row[1 + i] = 0xFF;
  for (std::uint32_t y = 0; y < rows; ++y) append(raw, row);
  // A GIF of a 16384 x 16384 canvas and one 1x1 frame (35 bytes).
  const Bytes gif = {'G', 'I', 'F', '8', '9', 'a', 0x00, 0x40, 0x00, 0x40, 0x80, 0, 0, 255, 0, 0, 0, 0, 0,
                     0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3B};
  std::unique_ptr<Image> images[] = {Image::fromBytes(minimalPng(side, rows, 1, 0, raw)), Image::fromBytes(gif)};
  raw = {};
  const long before = peakKilobytes();
  ASSERT_TRUE(images[0] && images[1]);
  std::optional<ArgbBitmap> png = images[0]->decodeArgbScaled(400, 300);
  std::optional<ArgbBitmap> canvas = images[1]->decodeArgbScaled(400, 300);
  ASSERT_TRUE(png && canvas);
  EXPECT_EQ(png->width, 400u);
  EXPECT_EQ(rgbAt(*png, 100, 150)[0], 0);
  EXPECT_EQ(rgbAt(*png, 300, 150)[0], 255);
  EXPECT_EQ(canvas->pixels[0] >> 24, 0u) << "the canvas is transparent";
  EXPECT_LT(peakKilobytes() - before, 150 * 1024);
}

// A lossless WebP written bit by bit: red, blue and alpha (255) one symbol each, green either one
// symbol (0 bits a pixel) or two, 0 and 255, one bit a pixel from `greenBit`.
Bytes losslessWebp(std::uint32_t width, std::uint32_t height, int green,
                   const std::function<bool(std::uint32_t, std::uint32_t)>& greenBit = {}) {
  Bytes data = {0x2f};
  std::uint64_t acc = 0;
  int used = 0;
  auto put = [&](std::uint32_t value, int bits) {
    acc |= std::uint64_t{value} << used;
    for (used += bits; used >= 8; used -= 8, acc >>= 8) data.push_back(static_cast<std::uint8_t>(acc));
  };
  put(width - 1, 14), put(height - 1, 14), put(0, 1), put(0, 3);
  put(0, 1);  // no transform
  put(0, 1);  // no colour cache
  put(0, 1);  // one group of codes for the whole image
  auto simple = [&](int symbol) { put(1, 1), put(0, 1), put(1, 1), put(std::uint32_t(symbol), 8); };
  if (greenBit) {
    put(1, 1), put(1, 1), put(0, 1), put(0, 1), put(255, 8);
  } else {
    simple(green);
  }
  simple(0), simple(0), simple(255), simple(0);  // red, blue, alpha, distance
  if (greenBit) {
    for (std::uint32_t y = 0; y < height; ++y) {
      for (std::uint32_t x = 0; x < width; ++x) put(greenBit(x, y) ? 1 : 0, 1);
    }
  }
  if (used > 0) put(0, 8 - used);
  if (data.size() % 2) data.push_back(0);
  Bytes out;
  auto le = [&out](std::uint32_t v) {
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
  };
  for (char c : std::string("RIFF")) out.push_back(static_cast<std::uint8_t>(c));
  le(static_cast<std::uint32_t>(12 + data.size()));
  for (char c : std::string("WEBPVP8L")) out.push_back(static_cast<std::uint8_t>(c));
  le(static_cast<std::uint32_t>(data.size()));
  append(out, data);
  return out;
}

// An interlaced PNG beyond the pixel bound (16385 x 16384, 1-bit gray; the left half black, the
// right half white above the middle and black below), made small pass by pass with the memory
// of the small size.
TEST(ScaledMemory, InterlacedPngBeyondThePixelBound) {
  const std::uint32_t w = 16385, h = 16384;
  const std::uint32_t passes[7][4] = {{0, 0, 8, 8}, {0, 4, 8, 8}, {4, 0, 8, 4}, {0, 2, 4, 4},
                                      {2, 0, 4, 2}, {0, 1, 2, 2}, {1, 0, 2, 1}};
  Bytes raw;
  for (const auto& [y0, x0, dy, dx] : passes) {
    const std::uint32_t columns = (w - x0 + dx - 1) / dx;
    for (bool lower : {false, true}) {
      Bytes row(1 + (columns + 7) / 8, 0);
      for (std::uint32_t k = 0; k < columns; ++k) {
        if (!lower && x0 + k * dx >= w / 2) row[1 + k / 8] |= static_cast<std::uint8_t>(0x80 >> (k % 8));
      }
      for (std::uint32_t y = y0; y < h; y += dy) {
        if ((y >= h / 2) == lower) append(raw, row);
      }
    }
  }
  std::unique_ptr<Image> image = Image::fromBytes(minimalPng(w, h, 1, 0, raw, true));
  raw = {};
  ASSERT_TRUE(image);
  const long before = peakKilobytes();
  std::optional<ArgbBitmap> scaled = image->decodeArgbScaled(400, 300);
  ASSERT_TRUE(scaled);
  for (std::uint32_t y : {0u, 100u, 299u}) EXPECT_EQ(rgbAt(*scaled, 100, y)[0], 0) << y;
  EXPECT_EQ(rgbAt(*scaled, 300, 100)[0], 255);
  EXPECT_EQ(rgbAt(*scaled, 399, 0)[0], 255);
  EXPECT_EQ(rgbAt(*scaled, 300, 250)[0], 0);
  EXPECT_LT(peakKilobytes() - before, 100 * 1024);
}

// A lossy WebP whose full-size pixels take 192 MB (256 MB as ARGB words), made small inside
// libwebp's decoder with the memory of the small size. (A lossless one keeps its whole image
// inside libwebp, 4 bytes a pixel, whatever the size asked for.) And a lossless one just large
// enough to be made smaller inside the decoder first, still a good downscale: its one-pixel
// stripes come out gray, its flat half as itself.
TEST(ScaledMemory, WebpFollowsTheOutputSize) {
  TempDir dir;
  ASSERT_TRUE(run("convert -size 8000x6000 'xc:rgb(0,200,0)' -fill white -draw 'rectangle 4000,0 7999,5999' "
                  "-quality 60 -define webp:method=0 " + (dir / "large.webp").string()));
  std::unique_ptr<Image> large = Image::open(dir / "large.webp");
  std::unique_ptr<Image> striped = Image::fromBytes(losslessWebp(4200, 4000, 0, [](std::uint32_t x, std::uint32_t) {
    return x >= 2100 || x % 2 == 1;
  }));
  ASSERT_TRUE(large && striped);
  const long before = peakKilobytes();
  std::optional<ArgbBitmap> small = large->decodeArgbScaled(400, 300);
  ASSERT_TRUE(small);
  for (std::uint32_t y : {0u, 150u, 299u}) {
    for (std::uint32_t x : {0u, 190u}) EXPECT_NEAR(rgbAt(*small, x, y)[1], 200, 4) << x << "," << y;
    for (std::uint32_t x : {210u, 399u}) EXPECT_NEAR(rgbAt(*small, x, y)[0], 255, 4) << x << "," << y;
  }
  EXPECT_LT(peakKilobytes() - before, 100 * 1024);
  std::optional<ArgbBitmap> stripes = striped->decodeArgbScaled(700, 600);
  ASSERT_TRUE(stripes);
  for (std::uint32_t y : {0u, 299u, 599u}) {
    for (std::uint32_t x : {0u, 100u, 340u}) EXPECT_NEAR(rgbAt(*stripes, x, y)[1], 128, 8) << x << "," << y;
    for (std::uint32_t x : {360u, 500u, 699u}) EXPECT_EQ(rgbAt(*stripes, x, y)[1], 255) << x << "," << y;
    EXPECT_EQ(rgbAt(*stripes, 100, y)[0], 0);
  }
}

// TIFFs of 16384 x 16384 pixels (1 GiB as ARGB words) in deflated strips of 256 rows or tiles of
// 256 x 256, in each layout, the left half black and the right white: made small a scanline at a
// time (gray strips, 16-bit CMYK, floating-point RGB) or a band of strips or tiles at a time
// through libtiff's conversion.
TEST(ScaledMemory, TiffFollowsTheOutputSize) {
  TempDir dir;
  const std::string script =
      "import struct, zlib, sys\n"
      "kind, path = sys.argv[1], sys.argv[2]\n"
      "w = h = 16384; unit = 256\n"
      "spp, photometric = {'gray': (1, 1), 'tiled': (1, 1), 'planes': (3, 2), 'palette': (1, 3), 'cmyk': (4, 5),\n"
      "                    'cmyk16': (4, 5), 'float': (3, 2)}[kind]\n"
      "bits = {'cmyk16': 16, 'float': 32}.get(kind, 8)\n"
      "planes = 3 if kind == 'planes' else 1\n"
      "per = 1 if planes == 3 else spp\n"
      "black, white = (b'\\0\\0\\0\\xff', b'\\0' * 4) if kind == 'cmyk' else (b'\\0' * per, (b'\\x01' if kind == 'palette' else b'\\xff') * per)\n"
      "if kind == 'cmyk16': black, white = b'\\0' * 6 + b'\\xff' * 2, b'\\0' * 8\n"
      "if kind == 'float': black, white = struct.pack('<3f', 0, 0, 0), struct.pack('<3f', 1, 1, 1)\n"
      "if kind == 'tiled':\n"
      "    left, right = zlib.compress(black * unit * unit, 9), zlib.compress(white * unit * unit, 9)\n"
      "    blocks = [left if c < w // unit // 2 else right for r in range(h // unit) for c in range(w // unit)]\n"
      "else:\n"
      "    block = zlib.compress((black * (w // 2) + white * (w // 2)) * unit, 9)\n"
      "    blocks = [block] * (h // unit * planes)\n"
      "n = len(blocks)\n"
      "tags = [(256, 4, [w]), (257, 4, [h]), (258, 3, [bits] * spp), (259, 3, [8]), (262, 3, [photometric]),\n"
      "        (277, 3, [spp]), (284, 3, [2 if planes == 3 else 1])]\n"
      "if kind == 'float': tags.append((339, 3, [3] * spp))\n"
      "tags += [(322, 4, [unit]), (323, 4, [unit]), (324, 4, 'offsets'), (325, 4, 'sizes')] if kind == 'tiled' else \\\n"
      "        [(273, 4, 'offsets'), (278, 4, [unit]), (279, 4, 'sizes')]\n"
      "if kind == 'palette': tags.append((320, 3, [0, 65535] + [0] * 254 + [0, 65535] + [0] * 254 + [0, 65535] + [0] * 254))\n"
      "tags.sort()\n"
      "ifd = 8; extra = ifd + 2 + 12 * len(tags) + 4\n"
      "data_at = extra + sum(4 * n if v in ('offsets', 'sizes') else (len(v) * (2 if k == 3 else 4) if len(v) * (2 if k == 3 else 4) > 4 else 0) for t, k, v in tags)\n"
      "offsets, at = [], data_at\n"
      "for b in blocks: offsets.append(at); at += len(b)\n"
      "head = bytearray(b'II*\\0' + struct.pack('<I', ifd) + struct.pack('<H', len(tags))); arrays = bytearray()\n"
      "for tag, kind_, values in tags:\n"
      "    if values == 'offsets': values = offsets\n"
      "    if values == 'sizes': values = [len(b) for b in blocks]\n"
      "    packed = b''.join(struct.pack('<H' if kind_ == 3 else '<I', v) for v in values)\n"
      "    if len(packed) <= 4: field = packed.ljust(4, b'\\0')\n"
      "    else: field = struct.pack('<I', extra + len(arrays)); arrays += packed\n"
      "    head += struct.pack('<HHI', tag, kind_, len(values)) + field\n"
      "head += struct.pack('<I', 0) + arrays\n"
      "assert len(head) == data_at\n"
      "with open(path, 'wb') as out:\n"
      "    out.write(head)\n"
      "    for b in blocks: out.write(b)\n";
  {
    std::ofstream(dir / "tiff.py") << script;
  }
  for (const char* kind : {"gray", "tiled", "planes", "palette", "cmyk", "cmyk16", "float"}) {
    const fs::path file = dir / (std::string(kind) + ".tif");
    ASSERT_TRUE(run("python3 " + (dir / "tiff.py").string() + " " + kind + " " + file.string())) << kind;
    std::unique_ptr<Image> image = Image::open(file);
    ASSERT_TRUE(image) << kind;
    const long before = peakKilobytes();
    std::optional<ArgbBitmap> scaled = image->decodeArgbScaled(400, 400);
    ASSERT_TRUE(scaled) << kind;
    EXPECT_EQ(rgbAt(*scaled, 100, 200)[0], 0) << kind;
    EXPECT_EQ(rgbAt(*scaled, 300, 200)[0], 255) << kind;
    EXPECT_EQ(rgbAt(*scaled, 300, 399)[2], 255) << kind;
    if (!kQuarantine) {
      EXPECT_LT(peakKilobytes() - before, 150 * 1024) << kind;
    }
    fs::remove(file);
  }
}

// Files much larger than their images (sparse: little on disk): what follows the image data, and
// a huge ancillary chunk, are never read, so the memory stays that of the image.
TEST(ScaledMemory, ReadsNoMoreThanTheImage) {
  TempDir dir;
  constexpr std::uint64_t kTail = std::uint64_t{3} << 30;
  const Bytes png = minimalPng(64, 48, 8, 0, Bytes(65 * 48, 0));
  writeFile(dir / "image.png", png);
  writeSource(dir / "source.ppm");
  // Each image, and a copy of it followed by 3 GB of zeros, which decodes to the same pixels.
  struct Case {
    const char* name;
    const char* command;  // makes it of {src} into {out}; nullptr for the PNG above
    bool stored;          // has data as stored
  };
  const Case cases[] = {
      {"image.png", nullptr, true},
      {"image.jpg", "convert {src} {out}", true},
      {"image.tif", "convert {src} {out}", false},
      {"image-lzw.tif", "convert {src} -compress lzw {out}", false},
      {"image-tiled.tif", "convert {src} -define tiff:tile-geometry=16x16 {out}", false},
      {"image.gif", "convert {src} {out}", false},
      {"image-animated.gif", "convert {src} \\( +clone -negate \\) {out}", false},
      {"image.heic", "convert {src} {out}.png && heif-enc -q 90 {out}.png -o {out} >/dev/null", false},
  };
  for (const Case& c : cases) {
    if (c.command) {
      std::string command = c.command;
      for (const auto& [key, value] : {std::pair<std::string, fs::path>{"{src}", dir / "source.ppm"},
                                       std::pair<std::string, fs::path>{"{out}", dir / c.name}}) {
        for (std::size_t at; (at = command.find(key)) != std::string::npos;) {
          command.replace(at, key.size(), value.string());
        }
      }
      ASSERT_TRUE(run(command)) << command;
    }
    fs::copy_file(dir / c.name, dir / (std::string("tail-") + c.name));
    fs::resize_file(dir / (std::string("tail-") + c.name), fs::file_size(dir / c.name) + kTail);
  }
  // A PNG with a 2 GiB eXIf chunk before its image data (its CRC is never looked at).
  {
    Bytes head(png.begin(), png.begin() + 33);  // signature and IHDR
    const std::uint32_t length = 0x7FFFFFF0u;
    for (int shift = 24; shift >= 0; shift -= 8) head.push_back(static_cast<std::uint8_t>(length >> shift));
    for (char c : std::string("eXIf")) head.push_back(static_cast<std::uint8_t>(c));
    writeFile(dir / "exif.png", head);
    fs::resize_file(dir / "exif.png", head.size() + length + 4);
    std::ofstream out(dir / "exif.png", std::ios::binary | std::ios::app);
    out.write(reinterpret_cast<const char*>(png.data() + 33), static_cast<std::streamsize>(png.size() - 33));
  }
  // A HEIC whose image data is declared to run on through 400 MiB of the tail (its mdat box to the
  // end of the file): refused at open, without the data being read.
  {
    Bytes heic = readFile(dir / "image.heic");
    const auto find = [&](const char* type) {
      const auto at = std::search(heic.begin(), heic.end(), type, type + 4);
      return at == heic.end() ? std::size_t{0} : std::size_t(at - heic.begin()) - 4;
    };
    const auto field = [&](std::size_t at) {
      return std::uint32_t{heic[at]} << 24 | std::uint32_t{heic[at + 1]} << 16 |
             std::uint32_t{heic[at + 2]} << 8 | heic[at + 3];
    };
    // heif-enc writes iloc version 0 with 4-byte offsets, lengths and base offsets.
    const std::size_t iloc = find("iloc"), mdat = find("mdat");
    ASSERT_TRUE(iloc && mdat);
    ASSERT_EQ(heic[iloc + 8], 0);
    ASSERT_EQ(heic[iloc + 12], 0x44);
    ASSERT_EQ(heic[iloc + 13], 0x40);
    const unsigned items = heic[iloc + 14] << 8 | heic[iloc + 15];
    std::size_t at = iloc + 16, longest = 0;
    for (unsigned i = 0; i < items; ++i) {
      at += 2 + 2 + 4;  // id, data reference, base offset
      const unsigned extents = heic[at] << 8 | heic[at + 1];
      at += 2;
      for (unsigned e = 0; e < extents; ++e, at += 8) {
        if (!longest || field(at + 4) > field(longest)) longest = at + 4;
      }
    }
    ASSERT_TRUE(longest);
    const std::uint32_t length = field(longest) + (400u << 20);
    for (int k = 0; k < 4; ++k) {
      heic[longest + std::size_t(k)] = std::uint8_t(length >> (24 - 8 * k));
      heic[mdat + std::size_t(k)] = 0;  // to the end of the file
    }
    writeFile(dir / "long.heic", heic);
    fs::resize_file(dir / "long.heic", heic.size() + kTail);
  }
  const long before = peakKilobytes();
  EXPECT_FALSE(Image::open(dir / "long.heic"));
  for (const Case& c : cases) {
    const std::string name = std::string("tail-") + c.name;
    std::unique_ptr<Image> image = Image::open(dir / name);
    ASSERT_TRUE(image) << name;
    std::optional<Bitmap> bitmap = image->decode();
    ASSERT_TRUE(bitmap) << name;
    std::optional<Bitmap> alone = Image::open(dir / c.name)->decode();
    ASSERT_TRUE(alone) << c.name;
    EXPECT_EQ(bitmap->width, alone->width) << name;
    EXPECT_EQ(bitmap->height, alone->height) << name;
    EXPECT_TRUE(bitmap->pixels == alone->pixels) << name;
    EXPECT_TRUE(image->decodeShownWithin(32, 32)) << name;
    EXPECT_EQ(image->png() != nullptr || image->jpeg() != nullptr, c.stored) << name;
  }
  {
    std::unique_ptr<Image> image = Image::open(dir / "exif.png");
    ASSERT_TRUE(image);
    EXPECT_TRUE(image->decode());
    EXPECT_TRUE(image->decodeShownWithin(32, 32));
    EXPECT_TRUE(image->png());
  }
  EXPECT_EQ(Image::open(dir / "tail-image.jpg")->jpeg()->bytes.size(), fs::file_size(dir / "image.jpg"));
  // A WebP says in its RIFF header where it ends: the tail is not read (nor refused for its size).
  ASSERT_TRUE(run("convert " + (dir / "source.ppm").string() + " -define webp:lossless=true " +
                  (dir / "tail.webp").string()));
  fs::resize_file(dir / "tail.webp", fs::file_size(dir / "tail.webp") + kTail);
  std::unique_ptr<Image> webp = Image::open(dir / "tail.webp");
  ASSERT_TRUE(webp);
  std::optional<ArgbBitmap> shown = webp->decodeArgbScaled(30, 20);
  ASSERT_TRUE(shown);
  EXPECT_EQ(rgbAt(*shown, 25, 2)[0], 220);
  EXPECT_LT(peakKilobytes() - before, 300 * 1024);
}

}  // namespace
