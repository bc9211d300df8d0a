// Image reading against files made by the real tools: sizes, resolution, orientation, pixels,
// data as stored, and bad input of every kind.

#include "platform/image/image.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>

#include "platform/image/tests/fixtures.hpp"
#include "platform/image/detail.hpp"
#include "platform/image/hevc_sps.hpp"

namespace {

using namespace fixtures;
using platform::image::Bitmap;
using platform::image::Format;
using platform::image::Image;

// One folder of fixtures for the whole program, made once.
class Fixtures {
 public:
  static Fixtures& get() {
    static Fixtures instance;
    return instance;
  }
  fs::path operator/(const std::string& name) const { return dir_ / name; }

  // Makes `name` by running `command` ({dir} and {out} filled in) unless already made.
  fs::path make(const std::string& name, const std::string& command) {
    fs::path out = dir_ / name;
    if (fs::exists(out)) return out;
    std::string cmd = command;
    for (std::string key : {"{out}", "{dir}"}) {
      for (std::size_t at; (at = cmd.find(key)) != std::string::npos;) {
        cmd.replace(at, key.size(), key == "{out}" ? out.string() : (dir_ / "").string());
      }
    }
    if (!run(cmd)) ADD_FAILURE() << "fixture command failed: " << cmd;
    return out;
  }

 private:
  Fixtures() {
    writePattern(dir_ / "pattern.ppm");
    writePattern16(dir_ / "pattern16.ppm");
    writePatternAlpha(dir_ / "alpha.pam");
    // Truecolour PNGs as sources for heif-enc (it encodes a palette PNG at 10 bits).
    run("convert " + (dir_ / "pattern.ppm").string() + " PNG24:" + (dir_ / "pattern.png").string());
    run("convert " + (dir_ / "alpha.pam").string() + " PNG32:" + (dir_ / "alpha.png").string());
    run("convert " + (dir_ / "pattern16.ppm").string() + " -depth 16 " +
        (dir_ / "pattern16.png").string());
  }
  TempDir dir_;
};

// How each format is made from the known picture, and how closely it keeps it.
struct FormatCase {
  const char* name;
  const char* command;  // {dir} is the fixture folder, {out} the file made
  Format format;
  int tolerance;  // per sample, at the quadrant centres
};

const FormatCase kFormats[] = {
    {"png", "convert {dir}pattern.ppm {out}", Format::Png, 0},
    {"jpeg", "convert {dir}pattern.ppm -quality 95 {out}", Format::Jpeg, 24},
    {"webp", "convert {dir}pattern.ppm -define webp:lossless=true {out}", Format::Webp, 0},
    {"gif", "convert {dir}pattern.ppm {out}", Format::Gif, 0},
    {"tiff", "convert {dir}pattern.ppm {out}", Format::Tiff, 0},
    {"heic", "heif-enc -q 90 {dir}pattern.png -o {out}", Format::Heic, 24},
};

const FormatCase& caseOf(Format format) {
  return *std::find_if(std::begin(kFormats), std::end(kFormats),
                       [format](const FormatCase& c) { return c.format == format; });
}

fs::path makeFormat(const FormatCase& c) {
  static const std::map<Format, std::string> kExt = {
      {Format::Png, "png"}, {Format::Jpeg, "jpg"}, {Format::Webp, "webp"},
      {Format::Gif, "gif"}, {Format::Tiff, "tif"}, {Format::Heic, "heic"}};
  return Fixtures::get().make(std::string("plain.") + kExt.at(c.format), c.command);
}

void expectPattern(const Bitmap& b, int tolerance, const std::string& what) {
  ASSERT_EQ(b.width, kWidth) << what;
  ASSERT_EQ(b.height, kHeight) << what;
  const int scale = b.bitDepth == 16 ? 257 : 1;
  for (std::size_t q = 0; q < 4; ++q) {
    Rgba got = pixel(b, kCentres[q][0], kCentres[q][1]);
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(got[c], kQuadrants[q][c] * scale, tolerance * scale)
          << what << " quadrant " << q << " channel " << c;
    }
    EXPECT_EQ(got[3], 255 * scale) << what << " quadrant " << q << " is opaque";
  }
}

class EachFormat : public testing::TestWithParam<FormatCase> {};

TEST_P(EachFormat, ReportsSizeAndDecodesThePicture) {
  const FormatCase& c = GetParam();
  fs::path file = makeFormat(c);
  // Opened from the file, and from the same bytes in memory.
  std::unique_ptr<Image> opened[] = {Image::open(file), Image::fromBytes(readFile(file))};
  for (const auto& image : opened) {
    ASSERT_TRUE(image) << c.name;
    const auto& info = image->info();
    EXPECT_EQ(info.format, c.format);
    EXPECT_EQ(info.pixelWidth, kWidth);
    EXPECT_EQ(info.pixelHeight, kHeight);
    EXPECT_DOUBLE_EQ(info.dpiX, 72.0);
    EXPECT_DOUBLE_EQ(info.dpiY, 72.0);
    EXPECT_EQ(info.orientation, 1);
    EXPECT_DOUBLE_EQ(info.pointWidth(), 48.0);
    EXPECT_DOUBLE_EQ(info.pointHeight(), 32.0);
    EXPECT_EQ(image->png() != nullptr, c.format == Format::Png);
    EXPECT_EQ(image->jpeg() != nullptr, c.format == Format::Jpeg);
    std::optional<Bitmap> bitmap = image->decode();
    ASSERT_TRUE(bitmap) << c.name;
    EXPECT_EQ(bitmap->bitDepth, 8);
    EXPECT_GE(bitmap->stride, std::size_t{kWidth} * bitmap->channels);
    EXPECT_EQ(bitmap->pixels.size(), bitmap->stride * kHeight);
    expectPattern(*bitmap, c.tolerance, c.name);
  }
}

TEST_P(EachFormat, IsToldByContentNotByName) {
  const FormatCase& c = GetParam();
  fs::path misnamed = Fixtures::get() / (std::string("misnamed-") + c.name + ".txt");
  fs::copy_file(makeFormat(c), misnamed, fs::copy_options::overwrite_existing);
  auto image = Image::open(misnamed);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->info().format, c.format);
}

// Cut short anywhere, or garbage after the signature: refused at open or at decode, silently.
TEST_P(EachFormat, DamagedCopiesFailQuietly) {
  const FormatCase& c = GetParam();
  const Bytes whole = readFile(makeFormat(c));
  struct Damage {
    std::string name;
    std::function<Bytes(Bytes)> apply;
  };
  const Damage damages[] = {
      {"cut at 3/4",
       [](Bytes b) {
         b.resize(b.size() * 3 / 4);
         return b;
       }},
      {"cut at 1/2",
       [](Bytes b) {
         b.resize(b.size() / 2);
         return b;
       }},
      {"cut to the signature",
       [](Bytes b) {
         b.resize(12);
         return b;
       }},
      {"garbage after the signature",
       [](Bytes b) {
         for (std::size_t i = 12; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 131 + 7);
         return b;
       }},
  };
  for (const Damage& d : damages) {
    testing::internal::CaptureStderr();
    auto image = Image::fromBytes(d.apply(whole));
    bool refused = !image || !image->decode();
    if (image && c.format == Format::Png) refused = refused && image->png() == nullptr;
    EXPECT_TRUE(refused) << c.name << ": " << d.name;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.name << ": " << d.name;
  }
}

// One damaged byte anywhere in the first part of the file (headers, parameter sets, tables):
// whatever comes of it, no library writes on standard error. A decoder under libheif does so
// directly when a parameter set is damaged.
TEST_P(EachFormat, ByteDamageNearTheStartIsQuiet) {
  const FormatCase& c = GetParam();
  const Bytes whole = readFile(makeFormat(c));
  std::vector<std::size_t> noisy;
  for (std::size_t i = 0; i < std::min<std::size_t>(whole.size(), 600); ++i) {
    Bytes b = whole;
    b[i] ^= 0xA5;
    testing::internal::CaptureStderr();
    if (auto image = Image::fromBytes(std::move(b))) {
      (void)image->decode();
      (void)image->png();
      (void)image->jpeg();
    }
    if (!testing::internal::GetCapturedStderr().empty()) noisy.push_back(i);
  }
  EXPECT_TRUE(noisy.empty()) << c.name << ": " << testing::PrintToString(noisy)
                             << " (bytes whose damage was reported on standard error)";
}

INSTANTIATE_TEST_SUITE_P(Formats, EachFormat, testing::ValuesIn(kFormats),
                         [](const auto& info) { return std::string(info.param.name); });

// Resolution recorded in the file's own way, and the size in points that follows from it.
TEST(Resolution, RecordedResolutionSetsThePointSize) {
  Fixtures& f = Fixtures::get();
  struct Case {
    const char* name;
    fs::path file;
    double dpiX, dpiY;
  };
  fs::path exifOnly = f.make("exif-dpi.jpg", "convert {dir}pattern.ppm -strip {out}");
  addJpegSegment(exifOnly, 0xe1, [] {
    Bytes b = {'E', 'x', 'i', 'f', 0, 0};
    Bytes e = exifBlock(1, 56.69, 3);  // dots per cm: 143.99 dpi
    append(b, e);
    return b;
  }());
  const Case cases[] = {
      {"png pHYs",
       f.make("144.png", "convert {dir}pattern.ppm -units PixelsPerInch -density 144 {out}"), 144,
       144},
      {"jpeg JFIF",
       f.make("144.jpg", "convert {dir}pattern.ppm -units PixelsPerInch -density 144 {out}"), 144,
       144},
      {"tiff",
       f.make("144.tif", "convert {dir}pattern.ppm -units PixelsPerInch -density 144 {out}"), 144,
       144},
      {"tiff per cm",
       f.make("cm.tif", "convert {dir}pattern.ppm -units PixelsPerCentimeter -density 48 {out}"),
       121.92, 121.92},
      {"png unequal",
       f.make("unequal.png", "convert {dir}pattern.ppm -units PixelsPerInch -density 144x96 {out}"),
       144, 96},
      {"jpeg EXIF only", exifOnly, 144, 144},
  };
  for (const Case& c : cases) {
    auto image = Image::open(c.file);
    ASSERT_TRUE(image) << c.name;
    EXPECT_NEAR(image->info().dpiX, c.dpiX, 1e-3) << c.name;
    EXPECT_NEAR(image->info().dpiY, c.dpiY, 1e-3) << c.name;
    EXPECT_NEAR(image->info().pointWidth(), kWidth * 72 / c.dpiX, 1e-3) << c.name;
    EXPECT_NEAR(image->info().pointHeight(), kHeight * 72 / c.dpiY, 1e-3) << c.name;
  }
}

TEST(Resolution, WholeDpiStoredInexactlyIsRoundedAndNothingElse) {
  using platform::image::detail::usableDpi;
  const struct {
    double recorded, usable;
  } cases[] = {
      {5669 * 0.0254, 144},  // 144 dpi as pixels per metre
      {2835 * 0.0254, 72},   // 72
      {3780 * 0.0254, 96},   // 96, rounded up when stored
      {3779 * 0.0254, 96},   // 96, truncated when stored
      {3778 * 0.0254, 95.9612},
      {57 * 2.54, 144.78},  // 57 dots per cm is no whole dpi
      {96.5, 96.5},
      {300, 300},
      {0.0254, 0.0254},  // one pixel per metre: tiny, but never rounded down to 0 dpi
      {0.02, 0.02},
      {0, 72},  // recorded as nothing
      {-10, 72},
      {NAN, 72},
      {INFINITY, 72},
  };
  for (const auto& c : cases) EXPECT_NEAR(usableDpi(c.recorded), c.usable, 1e-9) << c.recorded;
}

// EXIF orientation in each format that carries it; 5 to 8 turn the shown size.
TEST(Orientation, EveryValueInEveryCarrier) {
  Fixtures& f = Fixtures::get();
  static const char* const kNames[] = {"TopLeft", "TopRight", "BottomRight", "BottomLeft",
                                       "LeftTop", "RightTop", "RightBottom", "LeftBottom"};
  f.make("orient.jpg", "convert {dir}pattern.ppm -strip {out}");
  f.make("orient.webp", "convert {dir}pattern.ppm -define webp:lossless=true {out}");
  for (int o = 1; o <= 8; ++o) {
    const std::string n = std::to_string(o);
    const Bytes exif = exifBlock(o);
    Bytes app1 = {'E', 'x', 'i', 'f', 0, 0};
    append(app1, exif);

    fs::path jpg = f / ("o" + n + ".jpg"), png = f / ("o" + n + ".png"),
             webp = f / ("o" + n + ".webp");
    fs::copy_file(f / "orient.jpg", jpg, fs::copy_options::overwrite_existing);
    addJpegSegment(jpg, 0xe1, app1);
    fs::copy_file(f / "pattern.png", png, fs::copy_options::overwrite_existing);
    addPngChunk(png, "eXIf", exif);
    fs::copy_file(f / "orient.webp", webp, fs::copy_options::overwrite_existing);
    extendWebp(webp, {}, exif);
    fs::path tif = f.make("o" + n + ".tif", std::string("convert {dir}pattern.ppm -orient ") +
                                                kNames[o - 1] + " {out}");
    fs::path tiled =
        f.make("o" + n + "-tiled.tif",
               std::string("convert {dir}pattern.ppm -define tiff:tile-geometry=16x16 -orient ") +
                   kNames[o - 1] + " {out}");

    for (const fs::path& file : {jpg, png, webp, tif, tiled}) {
      auto image = Image::open(file);
      ASSERT_TRUE(image) << file;
      const auto& info = image->info();
      EXPECT_EQ(info.orientation, o) << file;
      EXPECT_EQ(info.swapsAxes(), o >= 5) << file;
      EXPECT_DOUBLE_EQ(info.pointWidth(), o >= 5 ? 32.0 : 48.0) << file;
      EXPECT_DOUBLE_EQ(info.pointHeight(), o >= 5 ? 48.0 : 32.0) << file;
      EXPECT_EQ(info.pixelWidth, kWidth) << file;
      // The pixels stay as stored; applying the orientation is the caller's business.
      std::optional<Bitmap> bitmap = image->decode();
      ASSERT_TRUE(bitmap) << file;
      expectPattern(*bitmap, info.format == Format::Jpeg ? 24 : 0, file.string());
    }
  }
}

// EXIF blocks that are damaged or odd give what can be read of them, and nothing else.
TEST(Orientation, DamagedExifIsReadAsFarAsItGoes) {
  using platform::image::detail::readExif;
  const Bytes good = exifBlock(6, 144.0);
  auto with = [&good](std::size_t at, std::initializer_list<std::uint8_t> bytes) {
    Bytes b = good;
    std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
    return b;
  };
  const struct {
    const char* name;
    Bytes block;
    int orientation;
    std::optional<double> dpi;
  } cases[] = {
      {"whole", good, 6, 144.0},
      {"with the JPEG prefix",
       [&] {
         Bytes b = {'E', 'x', 'i', 'f', 0, 0};
         append(b, good);
         return b;
       }(),
       6, 144.0},
      {"empty", {}, 1, std::nullopt},
      {"header only", Bytes(good.begin(), good.begin() + 8), 1, std::nullopt},
      {"cut inside the directory", Bytes(good.begin(), good.begin() + 20), 1, std::nullopt},
      {"rationals cut off", Bytes(good.begin(), good.end() - 12), 6, std::nullopt},
      {"directory offset past the end", with(4, {0xff, 0xff, 0, 0}), 1, std::nullopt},
      {"orientation 9", with(18, {9, 0}), 1, 144.0},
      {"orientation 0", with(18, {0, 0}), 1, 144.0},
      {"orientation as LONG", with(12, {4, 0}), 1, 144.0},
      {"resolution unit none", with(54, {1, 0}), 6, std::nullopt},
      {"X with a zero denominator: Y serves for both", with(good.size() - 12, {0, 0, 0, 0}), 6,
       144.0},
  };
  for (const auto& c : cases) {
    platform::image::detail::ExifFacts facts = readExif(c.block.data(), c.block.size());
    EXPECT_EQ(facts.orientation, c.orientation) << c.name;
    EXPECT_EQ(facts.dpiX.has_value(), c.dpi.has_value()) << c.name;
    if (facts.dpiX && c.dpi) {
      EXPECT_NEAR(*facts.dpiX, *c.dpi, 1e-9) << c.name;
    }
  }
}

TEST(Depth, SixteenBitSamplesStaySixteenBitBigEndian) {
  Fixtures& f = Fixtures::get();
  const struct {
    const char* name;
    const char* command;
    int tolerance;  // in 8-bit steps
  } cases[] = {
      {"deep.png", "convert {dir}pattern16.ppm -depth 16 {out}", 0},
      {"deep.tif", "convert {dir}pattern16.ppm -depth 16 {out}", 0},
      {"deep.heic", "heif-enc -b 10 -q 95 {dir}pattern16.png -o {out}", 24},  // 10 bits widened
      // 32-bit floating point, mapped to 16 bits (convert complains of a tag it cannot set,
      // and writes the file).
      {"float.tif",
       "convert {dir}pattern16.ppm -define quantum:format=floating-point -depth 32 -compress none "
       "{out} 2>/dev/null || test -s {out}",
       0},
  };
  for (const auto& c : cases) {
    auto image = Image::open(f.make(c.name, c.command));
    ASSERT_TRUE(image) << c.name;
    std::optional<Bitmap> b = image->decode();
    ASSERT_TRUE(b) << c.name;
    EXPECT_EQ(b->bitDepth, 16) << c.name;
    EXPECT_EQ(b->channels, 3) << c.name;
    EXPECT_EQ(b->stride, std::size_t{kWidth} * 6) << c.name;
    for (std::size_t q = 0; q < 4; ++q) {
      Rgba got = pixel(*b, kCentres[q][0], kCentres[q][1]);
      for (int ch = 0; ch < 3; ++ch) {
        EXPECT_NEAR(got[ch], sample16(kQuadrants[q][ch]), c.tolerance * 257)
            << c.name << " quadrant " << q << " channel " << ch;
      }
    }
    if (image->info().format == Format::Png) {
      ASSERT_TRUE(image->png());
      EXPECT_EQ(image->png()->bitDepth, 16);
      EXPECT_EQ(image->png()->colorType, 2);
    }
  }
}

// Alpha kept, and colour not premultiplied by it.
TEST(Alpha, KeptStraight) {
  Fixtures& f = Fixtures::get();
  const struct {
    const char* name;
    const char* command;
    int tolerance;
    bool binaryAlpha;
  } cases[] = {
      {"alpha.png", "convert {dir}alpha.pam {out}", 0, false},
      {"alpha.webp", "convert {dir}alpha.pam -define webp:lossless=true {out}", 0, false},
      {"alpha.tif", "convert {dir}alpha.pam {out}", 0, false},
      {"alpha-assoc.tif", "convert {dir}alpha.pam -define tiff:alpha=associated {out}", 2, false},
      {"alpha-tiled.tif", "convert {dir}alpha.pam -define tiff:tile-geometry=16x16 {out}", 2,
       false},
      {"alpha-assoc16.tif", "convert {dir}alpha.pam -depth 16 -define tiff:alpha=associated {out}",
       1, false},
      {"alpha.gif", "convert {dir}alpha.pam {out}", 0, true},
      {"alpha.heic", "heif-enc -q 95 {dir}alpha.png -o {out}", 24, false},
  };
  for (const auto& c : cases) {
    auto image = Image::open(f.make(c.name, c.command));
    ASSERT_TRUE(image) << c.name;
    std::optional<Bitmap> b = image->decode();
    ASSERT_TRUE(b) << c.name;
    EXPECT_EQ(b->channels, 4) << c.name;
    for (std::size_t q = 0; q < 4; ++q) {
      const Rgba& want = kQuadrants[q];
      Rgba got = pixel(*b, kCentres[q][0], kCentres[q][1]);
      const int scale = b->bitDepth == 16 ? 257 : 1;
      const int alpha = c.binaryAlpha ? (want[3] >= 128 ? 255 : 0) : want[3];
      EXPECT_NEAR(got[3], alpha * scale, c.tolerance * scale) << c.name << " quadrant " << q;
      if (alpha == 0) continue;  // the colour of a transparent pixel is anyone's
      for (int ch = 0; ch < 3; ++ch) {
        EXPECT_NEAR(got[ch], want[ch] * scale, c.tolerance * scale)
            << c.name << " quadrant " << q << " channel " << ch;
      }
    }
  }
}

// Animations give their first frame, placed on the canvas.
TEST(Animation, FirstFrameOnTheCanvas) {
  Fixtures& f = Fixtures::get();
  for (const char* name : {"anim.gif", "anim.webp"}) {
    auto image = Image::open(f.make(name,
                                    "convert {dir}pattern.ppm \\( {dir}pattern.ppm -negate \\) "
                                    "-define webp:lossless=true {out}"));
    ASSERT_TRUE(image) << name;
    std::optional<Bitmap> b = image->decode();
    ASSERT_TRUE(b) << name;
    expectPattern(*b, 0, name);
  }

  // A GIF whose first frame covers only the bottom-right quadrant of its screen.
  auto image = Image::open(f.make("part.gif", "convert {dir}pattern.ppm -crop 24x16+24+16 {out}"));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->info().pixelWidth, kWidth);
  EXPECT_EQ(image->info().pixelHeight, kHeight);
  std::optional<Bitmap> b = image->decode();
  ASSERT_TRUE(b);
  EXPECT_EQ(b->channels, 4);
  for (std::size_t q = 0; q < 4; ++q) {
    Rgba got = pixel(*b, kCentres[q][0], kCentres[q][1]);
    if (q == 3) {
      EXPECT_EQ(got, (Rgba{240, 240, 240, 255}));
    } else {
      EXPECT_EQ(got[3], 0) << "quadrant " << q;
    }
  }
}

TEST(Gray, OneChannel) {
  Fixtures& f = Fixtures::get();
  auto png = Image::open(f.make("gray.png", "convert {dir}pattern.ppm -colorspace Gray {out}"));
  ASSERT_TRUE(png && png->png());
  EXPECT_EQ(png->png()->colorType, 0);
  auto jpg = Image::open(f.make("gray.jpg", "convert {dir}pattern.ppm -colorspace Gray {out}"));
  ASSERT_TRUE(jpg && jpg->jpeg());
  EXPECT_EQ(jpg->jpeg()->components, 1);
  for (const auto* image : {png.get(), jpg.get()}) {
    std::optional<Bitmap> b = image->decode();
    ASSERT_TRUE(b);
    EXPECT_EQ(b->channels, 1);
    EXPECT_EQ(b->stride, std::size_t{kWidth});
    // The red quadrant is darker than the white one.
    EXPECT_LT(pixel(*b, 12, 8)[0] + 50, pixel(*b, 36, 24)[0]);
  }

  // 1-bit gray widens to 8-bit samples.
  fs::path bits = f / "bits.png";
  writeFile(bits, minimalPng(8, 1, 1, 0, {0, 0b10100000}));
  auto image = Image::open(bits);
  ASSERT_TRUE(image);
  std::optional<Bitmap> b = image->decode();
  ASSERT_TRUE(b);
  EXPECT_EQ(b->channels, 1);
  EXPECT_EQ(b->bitDepth, 8);
  EXPECT_EQ(b->pixels, (Bytes{255, 0, 255, 0, 0, 0, 0, 0}));
  EXPECT_EQ(image->png()->bitDepth, 1);
}

TEST(Palette, StoredTablesAndExpandedPixels) {
  Fixtures& f = Fixtures::get();
  auto image = Image::open(f.make("palette.png", "convert {dir}pattern.ppm PNG8:{out}"));
  ASSERT_TRUE(image && image->png());
  EXPECT_EQ(image->png()->colorType, 3);
  EXPECT_GE(image->png()->palette.size(), 12u);
  EXPECT_EQ(image->png()->palette.size() % 3, 0u);
  std::optional<Bitmap> b = image->decode();
  ASSERT_TRUE(b);
  EXPECT_EQ(b->channels, 3);
  expectPattern(*b, 0, "palette.png");

  // A palette with transparency: tRNS given as stored, and as alpha in the pixels.
  fs::path file = f / "palette-trns.png";
  writeFile(file, minimalPng(2, 1, 8, 3, {0, 0, 1}));
  addPngChunk(file, "tRNS", {0x80});
  addPngChunk(file, "PLTE", {10, 20, 30, 40, 50, 60});
  image = Image::open(file);
  ASSERT_TRUE(image && image->png());
  EXPECT_EQ(image->png()->palette, (Bytes{10, 20, 30, 40, 50, 60}));
  EXPECT_EQ(image->png()->transparency, (Bytes{0x80}));
  b = image->decode();
  ASSERT_TRUE(b);
  EXPECT_EQ(b->channels, 4);
  EXPECT_EQ(b->pixels, (Bytes{10, 20, 30, 0x80, 40, 50, 60, 255}));
}

TEST(StoredData, PngImageDataIsTheWholeZlibStream) {
  Fixtures& f = Fixtures::get();
  for (const char* name : {"stored.png", "interlaced.png"}) {
    fs::path file = f.make(
        name, std::string("convert {dir}pattern.ppm -define png:color-type=2 ") +
                  (std::strcmp(name, "interlaced.png") == 0 ? "-interlace PNG " : "") + "{out}");
    auto image = Image::open(file);
    ASSERT_TRUE(image && image->png()) << name;
    const auto* png = image->png();
    EXPECT_EQ(png->colorType, 2);
    EXPECT_EQ(png->bitDepth, 8);
    EXPECT_EQ(png->interlaced, std::strcmp(name, "interlaced.png") == 0);
    Bytes raw(kHeight * (1 + kWidth * 3) * 2);
    uLongf size = static_cast<uLongf>(raw.size());
    ASSERT_EQ(uncompress(raw.data(), &size, png->idat.data(), static_cast<uLong>(png->idat.size())),
              Z_OK);
    if (!png->interlaced) {
      EXPECT_EQ(size, kHeight * (1 + kWidth * 3));
    }
    std::optional<Bitmap> b = image->decode();
    ASSERT_TRUE(b);
    expectPattern(*b, 0, name);
  }
}

TEST(StoredData, JpegBytesComponentsAndAdobeInversion) {
  Fixtures& f = Fixtures::get();
  fs::path rgb = makeFormat(caseOf(Format::Jpeg));
  auto image = Image::open(rgb);
  ASSERT_TRUE(image && image->jpeg());
  EXPECT_EQ(image->jpeg()->bytes, readFile(rgb));
  EXPECT_EQ(image->jpeg()->components, 3);
  EXPECT_FALSE(image->jpeg()->adobeInverted);

  image = Image::open(
      f.make("cmyk.jpg", "convert {dir}pattern.ppm -quality 95 -colorspace CMYK {out}"));
  ASSERT_TRUE(image && image->jpeg());
  EXPECT_EQ(image->jpeg()->components, 4);
  EXPECT_TRUE(image->jpeg()->adobeInverted);
  std::optional<Bitmap> b = image->decode();
  ASSERT_TRUE(b);
  EXPECT_EQ(b->channels, 3);
  expectPattern(*b, 24, "cmyk.jpg");
}

TEST(StoredData, IccProfilesFromEveryCarrier) {
  Fixtures& f = Fixtures::get();
  const Bytes profile = iccProfile(0x5a, 70000);  // more than one JPEG segment holds

  fs::path jpg = f / "icc.jpg";
  fs::copy_file(makeFormat(caseOf(Format::Jpeg)), jpg, fs::copy_options::overwrite_existing);
  const std::size_t half = profile.size() / 2;
  // Inserted second part first: the sequence numbers, not the order, put them together.
  for (int part : {2, 1}) {
    Bytes seg = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, std::uint8_t(part), 2};
    const std::size_t from = part == 1 ? 0 : half;
    append(seg, profile.data() + from, (part == 1 ? half : profile.size()) - from);
    addJpegSegment(jpg, 0xe2, seg);
  }

  fs::path png = f / "icc.png";
  fs::copy_file(f / "pattern.png", png, fs::copy_options::overwrite_existing);
  Bytes iccp = {'t', 'e', 's', 't', 0, 0};
  Bytes packed(compressBound(static_cast<uLong>(profile.size())));
  uLongf packedSize = static_cast<uLongf>(packed.size());
  compress2(packed.data(), &packedSize, profile.data(), static_cast<uLong>(profile.size()), 9);
  append(iccp, packed.data(), packedSize);
  addPngChunk(png, "iCCP", iccp);

  fs::path webp = f / "icc.webp";
  fs::copy_file(f.make("orient.webp", "convert {dir}pattern.ppm -define webp:lossless=true {out}"),
                webp, fs::copy_options::overwrite_existing);
  extendWebp(webp, profile, {});

  for (const fs::path& file : {jpg, png, webp}) {
    testing::internal::CaptureStderr();
    auto image = Image::open(file);
    ASSERT_TRUE(image) << file;
    std::optional<Bitmap> b = image->decode();
    ASSERT_TRUE(b) << file;
    EXPECT_EQ(b->iccProfile, profile) << file;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << file;
    if (image->jpeg()) {
      EXPECT_EQ(image->jpeg()->iccProfile, profile);
    }
    if (image->png()) {
      EXPECT_EQ(image->png()->iccProfile, profile);
    }
  }
  // Without a profile: empty.
  EXPECT_TRUE(Image::open(f / "pattern.png")->decode()->iccProfile.empty());
}

// Things that are no usable image: nullptr from open(), or nullopt from decode(), and not a
// word on standard error.
TEST(BadInput, RefusedQuietly) {
  Fixtures& f = Fixtures::get();
  writeFile(f / "empty.png", {});
  writeFile(f / "text.png", Bytes{'h', 'e', 'l', 'l', 'o', '\n'});
  writeFile(f / "zero.png", minimalPng(0, 0, 8, 0, {}));
  writeFile(f / "zero-height.png", minimalPng(5, 0, 8, 0, {}));
  writeFile(f / "huge.png", minimalPng(100000, 100000, 1, 0, Bytes(1000, 0)));
  writeFile(f / "tall.png", minimalPng(1, (1u << 20) + 1, 1, 0, Bytes(1000, 0)));
  // Within each side's bound but over the pixel bound: a deflate bomb of a few kilobytes. Its
  // data as stored is whole (a PNG that long is a scrolling capture to pass through); it only
  // never decodes.
  writeFile(f / "bomb.png", minimalPng(20000, 20000, 1, 0, Bytes(20000 * 2501, 0)));
  // Claims more rows than its data holds.
  writeFile(f / "short-data.png", minimalPng(4000, 4000, 8, 0, Bytes(4001 * 10, 0)));
  writeFile(f / "bad-depth.png", minimalPng(4, 4, 3, 2, Bytes(4 * 13, 0)));

  // A PNG whose image data is split over two chunks, cut off between them.
  Bytes split = minimalPng(kWidth, kHeight, 8, 0, Bytes(kHeight * (kWidth + 1), 7));
  {
    const std::size_t idat = 33, length = platform::image::detail::be32(split.data() + idat);
    Bytes data(split.begin() + idat + 8,
               split.begin() + static_cast<std::ptrdiff_t>(idat + 8 + length));
    Bytes head(split.begin(), split.begin() + idat);
    Bytes first = pngChunk(
        "IDAT", Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(length / 2)));
    append(head, first);
    writeFile(f / "cut-between-chunks.png", head);
  }
  // A flipped bit in the image data: its checksum no longer matches.
  Bytes flipped = minimalPng(kWidth, kHeight, 8, 0, Bytes(kHeight * (kWidth + 1), 7));
  flipped[33 + 8 + 4] ^= 0x10;
  writeFile(f / "bad-crc.png", flipped);
  // An ancillary chunk claiming two gigabytes in a small file.
  Bytes bogus = readFile(f / "pattern.png");
  const Bytes chunk = {0x7f, 0xff, 0xff, 0xf0, 't', 'E', 'X', 't', 'a', 'b'};
  writeFile(f / "chunk-too-long.png", spliced(bogus, 33, chunk));

  // JPEG frame headers patched to a zero and to an enormous size.
  auto patchJpegSize = [&](const char* name, std::uint16_t w, std::uint16_t h) {
    Bytes b = readFile(makeFormat(caseOf(Format::Jpeg)));
    for (std::size_t i = 2; i + 9 < b.size(); ++i) {
      if (b[i] == 0xff && (b[i + 1] == 0xc0 || b[i + 1] == 0xc2)) {
        b[i + 5] = std::uint8_t(h >> 8), b[i + 6] = std::uint8_t(h);
        b[i + 7] = std::uint8_t(w >> 8), b[i + 8] = std::uint8_t(w);
        break;
      }
    }
    writeFile(f / name, b);
  };
  patchJpegSize("zero.jpg", 48, 0);
  patchJpegSize("huge.jpg", 65000, 65000);
  // A GIF whose logical screen claims 65535 x 65535.
  Bytes gif = readFile(makeFormat(caseOf(Format::Gif)));
  std::fill(gif.begin() + 6, gif.begin() + 10, 0xff);
  writeFile(f / "huge.gif", gif);

  ASSERT_EQ(::mkfifo((f / "fifo.png").c_str(), 0600), 0);

  const char* const names[] = {"missing.png",   "",
                               "/dev/zero",     "fifo.png",
                               "empty.png",     "text.png",
                               "zero.png",      "zero-height.png",
                               "huge.png",      "tall.png",
                               "bomb.png",      "short-data.png",
                               "bad-depth.png", "cut-between-chunks.png",
                               "bad-crc.png",   "chunk-too-long.png",
                               "zero.jpg",      "huge.jpg",
                               "huge.gif"};
  for (const char* name : names) {
    fs::path file = *name == '/' ? fs::path(name) : f / name;  // "" is the fixture folder itself
    testing::internal::CaptureStderr();
    auto image = Image::open(file);
    bool refused = !image || !image->decode();
    if (image && image->info().format == Format::Png) {
      // Data short of rows or over the pixel bound is whole as stored (the inflated data is the
      // embedder's to check); damaged chunks are not.
      const std::string_view wholeAsStored[] = {"huge.png", "bomb.png", "short-data.png"};
      if (std::find(std::begin(wholeAsStored), std::end(wholeAsStored), name) ==
          std::end(wholeAsStored)) {
        refused = refused && !image->png();
      }
    }
    EXPECT_TRUE(refused) << name;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << name;
  }
}

}  // namespace

// A derived image's canvas beyond the size the file declares: the decoder would make the canvas
// it describes, gigabytes for a few hundred bytes, so the file is refused as soon as it is opened.
TEST(DeclaredSize, HeicGridCanvasBeyondTheDeclaredSizeIsRefusedAtOpen) {
  Fixtures& f = Fixtures::get();
  const Bytes heic = readFile(makeFormat(caseOf(Format::Heic)));
  // heif-enc wraps its one tile in a grid whose canvas crops it to the picture: the grid's
  // description is the whole of the meta box's idat, 16-bit output width and height last.
  const Bytes idat = {'i', 'd', 'a', 't'};
  const auto at = std::search(heic.begin(), heic.end(), idat.begin(), idat.end());
  ASSERT_NE(at, heic.end());
  const std::size_t canvas = std::size_t(at - heic.begin()) + 4 + 4;
  ASSERT_EQ(platform::image::detail::be32(&heic[canvas]), kWidth << 16 | kHeight);
  struct Case {
    std::uint16_t w, h;
    bool usable;
  };
  for (const Case c : {Case{kWidth, kHeight, true}, Case{kHeight, kWidth, true},
                       Case{kWidth * 2, kHeight * 2, false}, Case{65535, 65535, false},
                       Case{kWidth, 65535, false}}) {
    Bytes b = heic;
    b[canvas] = std::uint8_t(c.w >> 8), b[canvas + 1] = std::uint8_t(c.w);
    b[canvas + 2] = std::uint8_t(c.h >> 8), b[canvas + 3] = std::uint8_t(c.h);
    writeFile(f / "grid.heic", b);
    EXPECT_EQ(Image::open(f / "grid.heic") != nullptr, c.usable) << c.w << " x " << c.h;
  }
}

// The size an HEVC tile's parameter sets code, read from the bitstream: what the decoder will make
// whatever the container declares around it.
TEST(DeclaredSize, HevcParameterSetsTellTheCodedSize) {
  const Bytes heic = readFile(makeFormat(caseOf(Format::Heic)));
  const Bytes tag = {'h', 'v', 'c', 'C'};
  const auto at = std::search(heic.begin(), heic.end(), tag.begin(), tag.end());
  ASSERT_NE(at, heic.end());
  // The record: 22 bytes, the number of arrays, then each array's type, count and units.
  std::size_t i = std::size_t(at - heic.begin()) + 4 + 22;
  const int arrays = heic[i++];
  std::optional<std::pair<std::uint32_t, std::uint32_t>> coded;
  for (int a = 0; a < arrays; ++a) {
    const int type = heic[i] & 0x3F, units = heic[i + 1] << 8 | heic[i + 2];
    i += 3;
    for (int u = 0; u < units; ++u) {
      const std::size_t length = std::size_t(heic[i] << 8 | heic[i + 1]);
      const std::span<const std::uint8_t> nal(&heic[i + 2], length);
      if (type == 33) {
        coded = platform::image::detail::hevcCodedSize(nal);
        EXPECT_FALSE(platform::image::detail::hevcCodedSize(nal.first(4))) << "cut short";
      } else {
        EXPECT_FALSE(platform::image::detail::hevcCodedSize(nal)) << "not a parameter set";
      }
      i += 2 + length;
    }
  }
  ASSERT_TRUE(coded);
  // The encoder codes whole blocks of 8 at least and crops to the picture in the container.
  EXPECT_GE(coded->first, kWidth);
  EXPECT_GE(coded->second, kHeight);
  EXPECT_LT(coded->first, kWidth + 64);
  EXPECT_LT(coded->second, kHeight + 64);
  EXPECT_EQ(coded->first % 8, 0u);
  EXPECT_EQ(coded->second % 8, 0u);
}

// A tile that declares a size beyond the image's: its decoding alone would cost that much.
TEST(DeclaredSize, HeicTileDeclaredBeyondTheImageIsRefusedAtOpen) {
  Fixtures& f = Fixtures::get();
  const Bytes heic = readFile(makeFormat(caseOf(Format::Heic)));
  const Bytes tag = {'i', 's', 'p', 'e'};
  const auto at = std::search(heic.begin(), heic.end(), tag.begin(), tag.end());  // the tile's
  ASSERT_NE(at, heic.end());
  const std::size_t size = std::size_t(at - heic.begin()) + 4 + 4;
  for (const auto& [w, h, usable] : {std::tuple{0u, 0u, true}, {kWidth * 4, kHeight * 4, false},
                                     {16384u, 16384u, false}}) {
    Bytes b = heic;
    if (w) {
      for (int k = 0; k < 4; ++k) {
        b[size + k] = std::uint8_t(w >> (24 - 8 * k));
        b[size + 4 + k] = std::uint8_t(h >> (24 - 8 * k));
      }
    }
    writeFile(f / "tile.heic", b);
    EXPECT_EQ(Image::open(f / "tile.heic") != nullptr, usable) << w << " x " << h;
  }
}


// 16-bit CMYK TIFF, which the RGB conversion refuses, read as CMYK on request; no other image is.
TEST(Cmyk, SixteenBitCmykTiffIsReadAsCmykOnRequest) {
  TempDir dir;
  const std::string tiff = (dir / "cmyk16.tif").string(), png = (dir / "red.png").string();
  // Red is no cyan, full magenta and yellow, no black; blue full cyan and magenta.
  ASSERT_TRUE(run("convert -size 3x2 xc:red -fill blue -draw 'point 2,1' -alpha off -colorspace CMYK "
                  "-depth 16 -compress lzw " + tiff));
  ASSERT_TRUE(run("convert -size 3x2 xc:red PNG24:" + png));
  auto image = Image::open(tiff);
  ASSERT_TRUE(image);
  EXPECT_FALSE(image->decode());
  std::optional<Bitmap> b = image->decodeCmyk();
  ASSERT_TRUE(b);
  EXPECT_TRUE(b->cmyk);
  EXPECT_EQ(b->channels, 4);
  EXPECT_EQ(b->bitDepth, 16);
  ASSERT_EQ(b->stride, 3u * 8);
  const Bytes red = {0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0}, blue = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
  EXPECT_EQ(Bytes(b->pixels.begin(), b->pixels.begin() + 8), red);
  EXPECT_EQ(Bytes(b->pixels.end() - 8, b->pixels.end()), blue);
  auto other = Image::open(png);
  ASSERT_TRUE(other);
  EXPECT_FALSE(other->decodeCmyk());
  EXPECT_FALSE(other->decode()->cmyk);
}
