// The PDF side's pieces that a real image file cannot reach on demand: failing sinks,
// synthetic damaged data, exact layouts and the encodings of synthetic bitmaps.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <lcms2.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <regex>
#include <string>

#include "page-binder/deflate.hpp"
#include "page-binder/document.hpp"
#include "page-binder/pdf_writer.hpp"
#include "page-binder/picture.hpp"

namespace pagebinder {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Tests the parts that turn pixels into PDF bytes one at a time: number text, the object writer,
// the sinks, row filters, page layout, bitmap splitting, colour profiles and the alpha check.
// MemorySink keeps the output as text that tests can search, and can refuse writes past a limit.
// Encoded samples are inflated and unfiltered again before they are compared with the source
// bytes, so the tests do not depend on which filter a row was given. Small helpers build bitmaps,
// profiles and filtered rows whose right answer is known beforehand.
class MemorySink : public Sink {
 public:
  explicit MemorySink(std::size_t failAfter = SIZE_MAX) : failAfter_(failAfter) {}
  // A write is taken whole or refused whole, and a refusal is not remembered: with a limit of 20
  // and 15 bytes held, 10 more are refused but 5 would still fit. A document must therefore
  // remember a failed write itself.
  bool write(std::span<const std::uint8_t> bytes) override {
    if (text.size() + bytes.size() > failAfter_) return false;
    text.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return true;
  }
  bool flush() override { return true; }
  std::string text;

 private:
  std::size_t failAfter_;
};

Bytes inflateAll(std::span<const std::uint8_t> data) {
  // The buffer holds 16 MiB; longer data would make uncompress fail the check. `size` goes in as
  // the room available and comes back as the bytes written.
  Bytes out(1 << 24);
  uLongf size = out.size();
  EXPECT_EQ(uncompress(out.data(), &size, data.data(), data.size()), Z_OK);
  out.resize(size);
  return out;
}

TEST(PdfNumber, PlainDecimalsWithoutExponent) {
  // PDF has no exponent notation, so very small and very large values must be spelled out in full.
  // Negative zero loses its sign, and 1e15 + 0.5 shows that a fraction survives beside a large
  // whole part.
  const std::pair<double, const char*> cases[] = {
      {0.0, "0"},          {-0.0, "0"},         {2880, "2880"},
      {1440.5, "1440.5"},  {-3.25, "-3.25"},    {1e-7, "0.0000001"},
      {100.0 * 72 / 70, "102.85714285714286"},  {1e20, "100000000000000000000"},
      {1e-5, "0.00001"},   {-2.5e-6, "-0.0000025"}, {1e15 + 0.5, "1000000000000000.5"},
  };
  for (auto [value, text] : cases) EXPECT_EQ(pdfNumber(value), text) << value;
}

TEST(PdfWriter, CrossReferenceOffsetsPointAtTheirObjects) {
  MemorySink sink;
  PdfWriter w(sink);
  // The number is taken now and the object written last, so object 1 lies after the others in the
  // file and the table's offsets are not in rising order.
  int later = w.reserve();
  int a = w.writeObject("<< /A 1 >>");
  // The data holds a zero byte and the word "endobj", so the stream is right only if its length is
  // counted, not found by searching or by string length.
  Bytes data = {0, 'e', 'n', 'd', 'o', 'b', 'j', 0xFF};
  int s = w.writeStream("/Filter /None", data);
  w.writeObject(later, "<< /Later true >>");
  ASSERT_TRUE(w.finish(later));
  const std::string& pdf = sink.text;

  // The last "startxref" is the one that counts; adding 10 skips the word and its newline.
  const std::size_t xref = std::stoul(pdf.substr(pdf.rfind("startxref\n") + 10));
  ASSERT_EQ(pdf.compare(xref, 5, "xref\n"), 0);
  std::smatch m;
  std::string table = pdf.substr(xref);
  // Four entries: the three objects and object 0, which heads the free list.
  ASSERT_TRUE(std::regex_search(table, m, std::regex("^xref\n0 4\n")));
  for (int n : {later, a, s}) {
    // Table entries are exactly 20 bytes: a ten-digit offset, then ten bytes of generation, "n"
    // and line end. The matched heading is 9 bytes long, so object 1's entry starts 29 bytes after
    // "xref".
    const std::size_t entry = xref + m.length(0) + 20 * static_cast<std::size_t>(n);
    EXPECT_EQ(pdf.substr(entry + 10, 10), " 00000 n\r\n");
    const std::size_t at = std::stoul(pdf.substr(entry, 10));
    // The 6 added to the number's length covers " 0 obj".
    EXPECT_EQ(pdf.compare(at, std::to_string(n).size() + 6, std::to_string(n) + " 0 obj"), 0);
  }
  EXPECT_NE(pdf.find("/Filter /None /Length 8 >>\nstream\n"), std::string::npos);
  EXPECT_NE(pdf.find("/Size 4 /Root 1 0 R"), std::string::npos);
}

TEST(PdfWriter, FailingSinkFailsTheDocument) {
  // The limits make the sink refuse at the very first byte, early on, and after some output has
  // gone through; finish() must report each.
  for (std::size_t failAfter : {0, 20, 200}) {
    MemorySink sink(failAfter);
    Document d(sink);
    Picture p;
    p.image.width = p.image.height = 1;
    p.image.components = 1;
    Bytes data(100, 7);
    p.image.data = data;
    d.addPage(1, 1, 1, p);
    EXPECT_FALSE(d.finish()) << failAfter;
  }
}

TEST(PdfWriter, UnwrittenReservedObjectFailsTheDocument) {
  MemorySink sink;
  PdfWriter w(sink);
  w.reserve();
  // Object 1 is named as the root but was only reserved, so the table would have no offset for it.
  EXPECT_FALSE(w.finish(1));
}

TEST(FdSink, ReportsAFullDevice) {
  // Writes to /dev/full fail with "no space left", which gives a real device error without filling
  // a disk.
  int fd = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(fd, 0);
  {
    // The sink buffers 64 bytes, so 10 are accepted without touching the device, while 1000 force
    // a write. Each sink lives in its own scope and is gone before the descriptor is closed.
    FdSink sink(fd, 64);
    Bytes small(10), large(1000);
    EXPECT_TRUE(sink.write(small));  // still in the buffer
    EXPECT_FALSE(sink.write(large));
    // Ten bytes alone would fit the buffer, so this refusal shows that the earlier failure sticks.
    EXPECT_FALSE(sink.write(small));
  }
  {
    FdSink sink(fd, 64);
    Bytes small(10);
    EXPECT_TRUE(sink.write(small));
    // With so little data the error first shows at the flush, so a caller that checks only its
    // writes would miss it.
    EXPECT_FALSE(sink.flush());
  }
  ::close(fd);
}

TEST(RowFilter, RoundTripsForEveryPixelSize) {
  // A fixed seed makes the noise the same in each run, so a failure can be repeated.
  std::uint32_t seed = 12345;
  for (std::size_t bpp : {1, 2, 3, 4, 6, 8}) {
    const std::size_t rowBytes = bpp * 37, rows = 9;
    Bytes image(rowBytes * rows), filtered;
    for (std::size_t i = 0; i < image.size(); ++i) {
      seed = seed * 1103515245 + 12345;
      // Mix noise, flat runs and ramps so that every filter type wins some row.
      const std::size_t row = i / rowBytes;
      image[i] = row % 3 == 0 ? static_cast<std::uint8_t>(seed >> 16)
                 : row % 3 == 1 ? static_cast<std::uint8_t>(i % rowBytes)
                                : static_cast<std::uint8_t>(row * 10 + (seed >> 28));
    }
    for (std::size_t y = 0; y < rows; ++y) {
      std::span<const std::uint8_t> row(image.data() + y * rowBytes, rowBytes);
      std::span<const std::uint8_t> up;
      // The first row has no row above it and passes an empty span.
      if (y) up = std::span<const std::uint8_t>(image.data() + (y - 1) * rowBytes, rowBytes);
      appendFilteredRow(row, up, bpp, filtered);
    }
    // Each row grows by one byte, its filter type.
    ASSERT_EQ(filtered.size(), rows * (rowBytes + 1));
    EXPECT_EQ(unfilterRows(filtered, rowBytes, bpp), image) << bpp;
    EXPECT_EQ(inflateAll(zlibCompress(filtered)), filtered);
  }
}

// Where the stored image's top-left corner (u 0, v 1) and top-right corner (u 1, v 1) land.
TEST(PageLayout, OrientationPutsTheStoredCornersWhereAViewerShowsThem) {
  struct Case {
    int orientation;
    double topLeftX, topLeftY, topRightX, topRightY;
  } cases[] = {
      {1, 0, 30, 20, 30}, {2, 20, 30, 0, 30}, {3, 20, 0, 0, 0},  {4, 0, 0, 20, 0},
      {5, 0, 30, 0, 0},   {6, 20, 30, 20, 0}, {7, 20, 0, 20, 30}, {8, 0, 0, 0, 30},
  };
  for (const Case& c : cases) {
    // The size given is that of the page as shown, already turned for orientations 5 to 8. In case
    // 6 the stored top-left corner lands at (20, 30), the page's top right, and the stored
    // top-right at (20, 0), its bottom right: a quarter turn clockwise.
    PageLayout l = layoutPage(20, 30, c.orientation);
    auto at = [&](double u, double v) {
      // The six matrix numbers are used in PDF order: x = a·u + c·v + e and y = b·u + d·v + f.
      return std::pair(l.matrix[0] * u + l.matrix[2] * v + l.matrix[4],
                       l.matrix[1] * u + l.matrix[3] * v + l.matrix[5]);
    };
    EXPECT_EQ(at(0, 1), std::pair(c.topLeftX, c.topLeftY)) << c.orientation;
    EXPECT_EQ(at(1, 1), std::pair(c.topRightX, c.topRightY)) << c.orientation;
  }
}

TEST(PageLayout, LargePagesUseAWholeUserUnit) {
  struct Case {
    double width, height, unit, boxWidth, boxHeight;
  } cases[] = {
      {14400, 100, 1, 14400, 100},
      {100, 14400.5, 2, 50, 7200.25},
      {2880, 40000, 3, 960, 40000.0 / 3},
      {28800, 28800, 2, 14400, 14400},
      {28801, 10, 3, 28801.0 / 3, 10.0 / 3},
  };
  for (const Case& c : cases) {
    PageLayout l = layoutPage(c.width, c.height, 1);
    EXPECT_EQ(l.unit, c.unit);
    EXPECT_DOUBLE_EQ(l.width, c.boxWidth);
    EXPECT_DOUBLE_EQ(l.height, c.boxHeight);
    EXPECT_LE(std::max(l.width, l.height), kMaxPageSide);
  }
}

platform::image::Bitmap bitmap(std::uint32_t w, std::uint32_t h, int channels, int depth,
                               std::size_t padding = 0) {
  platform::image::Bitmap b;
  b.width = w;
  b.height = h;
  b.channels = channels;
  b.bitDepth = depth;
  b.stride = w * static_cast<std::size_t>(channels) * (depth / 8) + padding;
  b.pixels.resize(b.stride * h);
  // The pattern repeats only after 256 bytes and also fills the padding, so a shifted sample or a
  // padding byte taken for a pixel shows up in the comparison.
  for (std::size_t i = 0; i < b.pixels.size(); ++i) b.pixels[i] = static_cast<std::uint8_t>(i * 7);
  return b;
}

// The samples of some of each pixel's bytes, rows packed.
Bytes plane(const platform::image::Bitmap& b, std::size_t offset, std::size_t count) {
  const std::size_t pixelBytes = static_cast<std::size_t>(b.channels) * (b.bitDepth / 8);
  Bytes out;
  for (std::uint32_t y = 0; y < b.height; ++y)
    for (std::uint32_t x = 0; x < b.width; ++x)
      for (std::size_t k = 0; k < count; ++k)
        out.push_back(b.pixels[y * b.stride + x * pixelBytes + offset + k]);
  return out;
}

void setAlpha(platform::image::Bitmap& b, std::uint8_t value) {
  // Alpha is the last channel; both bytes of a 16-bit sample get the value, so 0xFF gives 0xFFFF,
  // fully opaque.
  const std::size_t sample = b.bitDepth / 8, pixelBytes = b.channels * sample;
  for (std::uint32_t y = 0; y < b.height; ++y)
    for (std::uint32_t x = 0; x < b.width; ++x)
      for (std::size_t k = 0; k < sample; ++k)
        b.pixels[y * b.stride + x * pixelBytes + (b.channels - 1) * sample + k] = value;
}

TEST(BitmapPicture, SplitsAlphaAndKeepsEverySample) {
  struct Case {
    int channels, depth;
    bool opaque;
    std::size_t padding;
  } cases[] = {
      {1, 8, true, 0},  {3, 8, true, 3},  {4, 8, false, 0}, {4, 8, true, 1},
      {2, 8, false, 2}, {3, 16, true, 0}, {4, 16, false, 4}, {2, 16, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.channels << "x" << c.depth << " opaque " << c.opaque);
    platform::image::Bitmap b = bitmap(13, 5, c.channels, c.depth, c.padding);
    const bool hasAlpha = c.channels % 2 == 0;
    if (hasAlpha && c.opaque) setAlpha(b, 0xFF);
    // Changes the last alpha byte of the second row's first pixel, so at least one sample is
    // surely not opaque, and it lies beyond the first row.
    if (hasAlpha && !c.opaque) b.pixels[b.stride + b.channels * (c.depth / 8) - 1] = 3;
    const std::size_t sample = c.depth / 8, colors = c.channels >= 3 ? 3 : 1;
    const Bytes color = plane(b, 0, colors * sample);
    const Bytes alpha = hasAlpha ? plane(b, colors * sample, sample) : Bytes{};

    // The bitmap is passed by value, so `b` stays whole for the comparisons.
    std::optional<Picture> p = pictureFromBitmap(b);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->image.components, static_cast<int>(colors));
    EXPECT_EQ(p->image.bitsPerComponent, c.depth);
    // The encoded rows hold colour samples only, without padding or alpha: 13 RGB pixels of 16
    // bits take 78 bytes a row, with 6 bytes per pixel for the filter.
    EXPECT_EQ(unfilterRows(inflateAll(p->image.data), 13 * colors * sample, colors * sample),
              color);
    ASSERT_EQ(p->softMask.has_value(), hasAlpha && !c.opaque);
    if (p->softMask) {
      EXPECT_EQ(p->softMask->bitsPerComponent, c.depth);
      EXPECT_EQ(unfilterRows(inflateAll(p->softMask->data), 13 * sample, sample), alpha);
    }
  }
}

TEST(BitmapPicture, RefusesInconsistentBitmaps) {
  platform::image::Bitmap shortStride = bitmap(4, 4, 3, 8);
  // Four RGB pixels need 12 bytes a row, so a stride of 11 would make rows overlap.
  shortStride.stride = 11;
  platform::image::Bitmap shortPixels = bitmap(4, 4, 3, 8);
  // Leaves 47 of the 48 bytes that the size and stride call for, so reading the last sample would
  // run past the end.
  shortPixels.pixels.pop_back();
  platform::image::Bitmap fiveChannels = bitmap(4, 4, 4, 8);
  fiveChannels.channels = 5;
  platform::image::Bitmap depth12 = bitmap(4, 4, 4, 8);
  depth12.bitDepth = 12;
  platform::image::Bitmap empty = bitmap(4, 4, 3, 8);
  empty.height = 0;
  for (auto* b : {&shortStride, &shortPixels, &fiveChannels, &depth12, &empty}) {
    EXPECT_FALSE(pictureFromBitmap(*b));
  }
}

Bytes iccProfile(const char* space, char variant) {
  Bytes icc(200, static_cast<std::uint8_t>(variant));
  // An ICC header names its colour space in four bytes at offset 16; the rest is filler that sets
  // one profile apart from another.
  std::memcpy(icc.data() + 16, space, 4);
  return icc;
}

TEST(DocumentProfiles, EachDistinctFittingProfileIsEmbeddedOnce) {
  MemorySink sink;
  Document d(sink);
  const Bytes rgbA = iccProfile("RGB ", 'a'), rgbB = iccProfile("RGB ", 'b');
  const Bytes samples(3, 0);
  // Order A, B, A, A: a repeat is met both after another profile and directly after itself.
  for (const Bytes* icc : {&rgbA, &rgbB, &rgbA, &rgbA}) {
    Picture p;
    p.image.width = p.image.height = 1;
    p.image.components = 3;
    p.image.icc = *icc;
    p.image.data = samples;
    d.addPage(1, 1, 1, p);
  }
  ASSERT_TRUE(d.finish());
  std::regex used("/ColorSpace \\[/ICCBased (\\d+) 0 R\\]");
  std::vector<std::string> refs;
  for (std::sregex_iterator i(sink.text.begin(), sink.text.end(), used), e; i != e; ++i)
    refs.push_back((*i)[1]);
  // Four pages refer to a profile, yet the count below finds just two profile streams, so the
  // pages with A share one object.
  ASSERT_EQ(refs.size(), 4u);
  EXPECT_NE(refs[0], refs[1]);
  EXPECT_EQ(refs[0], refs[2]);
  EXPECT_EQ(refs[0], refs[3]);
  std::regex streams("/N 3 /Alternate /DeviceRGB");
  EXPECT_EQ(std::distance(std::sregex_iterator(sink.text.begin(), sink.text.end(), streams),
                          std::sregex_iterator()),
            2);
}

// A profile as the colour-management library writes it.
Bytes saved(cmsHPROFILE profile) {
  cmsUInt32Number size = 0;
  // The first call has no buffer and only reports the size; the second fills it. The profile is
  // closed here, so the caller must not use its handle again.
  cmsSaveProfileToMem(profile, nullptr, &size);
  Bytes bytes(size);
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  return bytes;
}

TEST(DocumentProfiles, OnlyAUsableProfileOfTheImagesColourSpaceIsKept) {
  const Bytes srgb = saved(cmsCreate_sRGBProfile());
  cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
  const Bytes gray = saved(cmsCreateGrayProfile(cmsD50_xyY(), gamma));
  cmsFreeToneCurve(gamma);
  // The header still states the full size, which the halved data no longer has.
  Bytes cut(srgb.begin(), srgb.begin() + static_cast<std::ptrdiff_t>(srgb.size() / 2));
  Bytes noTags = srgb;  // the header only, with its size and tag count made to fit
  // An ICC header is 128 bytes and the tag count after it 4, hence 132. The size field is
  // big-endian, so its fourth byte holds the 132.
  noTags.resize(132);
  noTags[0] = noTags[1] = 0, noTags[2] = 0, noTags[3] = 132;
  std::fill(noTags.begin() + 128, noTags.end(), 0);
  struct Case {
    const char* what;
    const Bytes* icc;
    int channels;
    bool kept;
  };
  const Bytes junk = iccProfile("RGB ", 'r');  // right colour space field, nothing else
  for (const Case& c : {Case{"sRGB on RGB", &srgb, 3, true}, Case{"gray on gray", &gray, 1, true},
                        Case{"gray on RGB", &gray, 3, false}, Case{"sRGB on gray", &srgb, 1, false},
                        Case{"cut short", &cut, 3, false}, Case{"no tags", &noTags, 3, false},
                        Case{"not a profile", &junk, 3, false}}) {
    platform::image::Bitmap b = bitmap(2, 2, c.channels, 8);
    b.iccProfile = *c.icc;
    std::optional<Picture> p = pictureFromBitmap(b);
    ASSERT_TRUE(p) << c.what;
    // A profile that does not fit costs only the profile: the picture is still made, with `icc`
    // empty.
    EXPECT_EQ(p->image.icc.size(), c.kept ? c.icc->size() : 0u) << c.what;
  }
}

}  // namespace
}  // namespace pagebinder

namespace pagebinder {
namespace {

// PNG filtering of one row of `bpp`-byte samples under filter `type`, `up` the row above (zeros for
// the first): the plain definition.
Bytes filtered(int type, const Bytes& x, const Bytes& up, std::size_t bpp) {
  Bytes out(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    // `a` is the byte one sample to the left, `b` the one above and `c` the one above left; to the
    // left of the row they count as 0.
    const int a = i >= bpp ? x[i - bpp] : 0, b = up[i], c = i >= bpp ? up[i - bpp] : 0;
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    // In order of type: none, left, above, their average rounded down, and Paeth, which takes the
    // neighbour nearest to a + b - c and on a tie prefers a, then b.
    const int predicted[] = {0, a, b, (a + b) / 2, pa <= pb && pa <= pc ? a : pb <= pc ? b : c};
    // The difference wraps modulo 256. In an opaque first row under the average filter, the first
    // sample stays 0xFF and later ones become 255 - 127 = 0x80.
    out[i] = static_cast<std::uint8_t>(x[i] - predicted[type]);
  }
  return out;
}

TEST(AlphaOpacity, ToldFromTheFilteredBytesUnderEveryFilter) {
  for (std::size_t bpp : {1u, 2u}) {
    const std::size_t n = 6 * bpp;
    const Bytes opaque(n, 0xFF), zeros(n, 0);
    Bytes firstByte = opaque, lastByte = opaque;
    // The slightest departure from opaque, at the very first byte; the other row departs at its
    // very last, so a check that skips either end is caught.
    firstByte[0] = 0xFE;
    lastByte[n - 1] = 0;
    for (int type = 0; type <= 4; ++type) {
      for (bool first : {true, false}) {
        // Later rows get an opaque row above them, as alphaRowStillOpaque requires of its caller.
        const Bytes& up = first ? zeros : opaque;
        const Bytes* rows[] = {&opaque, &firstByte, &lastByte, &zeros};
        for (const Bytes* row : rows) {
          const Bytes f = filtered(type, *row, up, bpp);
          EXPECT_EQ(alphaRowStillOpaque(type, f.data(), n, bpp, first), row == &opaque)
              << "type " << type << ", " << bpp << "-byte samples, first row " << first;
        }
      }
    }
    EXPECT_FALSE(alphaRowStillOpaque(5, opaque.data(), n, bpp, true)) << "no such filter";
  }
}

}  // namespace
}  // namespace pagebinder
