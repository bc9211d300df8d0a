#include "picture.hpp"

#include <lcms2.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

#include "deflate.hpp"

namespace pagebinder {

using platform::image::Bitmap;
using platform::image::Image;
using platform::image::JpegData;
using platform::image::PngData;

namespace {

void releaseScratch();

// The image's pixels, decoded; the room kept for checking PNG data is given up first.
std::optional<Bitmap> decoded(const Image& image) {
  releaseScratch();
  return image.decode();
}

std::span<const std::uint8_t> bytesOf(const std::vector<std::uint8_t>& v) {
  return {v.data(), v.size()};
}

// An ICC profile is used only when the colour-management library takes it as a profile of a
// colour space of `components` components that images can be in, and can convert from it:
// readers drop an image whose profile they cannot use, or draw it with a warning.
bool iccFits(std::span<const std::uint8_t> icc, int components) {
  if (icc.size() < 128 || icc.size() > std::numeric_limits<cmsUInt32Number>::max()) return false;
  cmsHPROFILE profile =
      cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size()));
  if (!profile) return false;
  cmsUInt32Number format = 0;
  switch (components) {
    case 1: format = cmsGetColorSpace(profile) == cmsSigGrayData ? TYPE_GRAY_8 : 0; break;
    case 3: format = cmsGetColorSpace(profile) == cmsSigRgbData ? TYPE_RGB_8 : 0; break;
    case 4: format = cmsGetColorSpace(profile) == cmsSigCmykData ? TYPE_CMYK_8 : 0; break;
    default: break;
  }
  const cmsProfileClassSignature kind = cmsGetDeviceClass(profile);
  bool usable = format != 0 && (kind == cmsSigInputClass || kind == cmsSigDisplayClass ||
                                kind == cmsSigOutputClass || kind == cmsSigColorSpaceClass);
  if (usable) {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM transform =
        srgb ? cmsCreateTransform(profile, format, srgb, TYPE_RGB_8, INTENT_PERCEPTUAL,
                                  cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE)
             : nullptr;
    usable = transform != nullptr;
    if (transform) cmsDeleteTransform(transform);
    if (srgb) cmsCloseProfile(srgb);
  }
  cmsCloseProfile(profile);
  return usable;
}

std::string flateWithPredictor(int colors, int bits, std::uint32_t columns) {
  return "/Filter /FlateDecode /DecodeParms << /Predictor 15 /Colors " + std::to_string(colors) +
         " /BitsPerComponent " + std::to_string(bits) + " /Columns " + std::to_string(columns) +
         " >>";
}

unsigned read16(const std::vector<std::uint8_t>& v, std::size_t at) {
  return (static_cast<unsigned>(v[at]) << 8) | v[at + 1];
}

// PNG data that PDF can take as it is: non-interlaced gray, RGB or palette without alpha
// (a palette's tRNS is per-entry alpha, which PDF has no form for). A transparent colour of
// 16-bit samples is left to a soft mask: common readers draw such a /Mask range opaque.
bool pngPassesThrough(const PngData& png) {
  if (png.interlaced || (png.bitDepth == 16 && !png.transparency.empty())) return false;
  switch (png.colorType) {
    case 0: return png.transparency.empty() || png.transparency.size() == 2;
    case 2: return (png.bitDepth == 8 || png.bitDepth == 16) &&
                   (png.transparency.empty() || png.transparency.size() == 6);
    case 3: return png.bitDepth <= 8 && png.transparency.empty() && !png.palette.empty() &&
                   png.palette.size() % 3 == 0 && png.palette.size() <= 768;
    default: return false;
  }
}

std::optional<Picture> pngPicture(const Image& image, const PngData& png) {
  const std::uint32_t width = image.info().pixelWidth, height = image.info().pixelHeight;
  if (!pngPixelDataComplete(png, width, height)) return std::nullopt;
  Raster r;
  r.width = width;
  r.height = height;
  r.bitsPerComponent = png.bitDepth;
  r.components = png.colorType == 2 ? 3 : 1;
  const int colors = png.colorType == 3 ? 1 : r.components;
  if (png.colorType == 3) {
    r.components = 3;
    r.palette.assign(png.palette.begin(), png.palette.end());
  }
  r.encoding = flateWithPredictor(colors, png.bitDepth, width);
  if (png.transparency.size() == 2 * static_cast<std::size_t>(colors)) {
    r.encoding += " /Mask [";
    for (int c = 0; c < colors; ++c) {
      std::string v = std::to_string(read16(png.transparency, 2 * static_cast<std::size_t>(c)));
      if (c) r.encoding += ' ';
      r.encoding += v;
      r.encoding += ' ';
      r.encoding += v;
    }
    r.encoding += "]";
  }
  if (iccFits(bytesOf(png.iccProfile), r.components)) r.icc = bytesOf(png.iccProfile);
  r.data = bytesOf(png.idat);
  Picture p;
  p.image = std::move(r);
  return p;
}

std::optional<Picture> jpegPicture(const Image& image, const JpegData& jpeg) {
  int precision = 0;
  if (!jpegComplete(bytesOf(jpeg.bytes), &precision)) return std::nullopt;
  if (precision != 8 || (jpeg.components != 1 && jpeg.components != 3 && jpeg.components != 4)) {
    // Readers take 8-bit DCT data only; anything else goes through the decoder.
    auto bitmap = decoded(image);
    if (!bitmap) return std::nullopt;
    return pictureFromBitmap(std::move(*bitmap));
  }
  // Damage inside the compressed data shows only when decoding.
  if (!image.jpegDataWhole()) return std::nullopt;
  Raster r;
  r.width = image.info().pixelWidth;
  r.height = image.info().pixelHeight;
  r.components = jpeg.components;
  r.encoding = "/Filter /DCTDecode";
  if (jpeg.components == 4 && jpeg.adobeInverted) r.encoding += " /Decode [1 0 1 0 1 0 1 0]";
  if (iccFits(bytesOf(jpeg.iccProfile), r.components)) r.icc = bytesOf(jpeg.iccProfile);
  r.data = bytesOf(jpeg.bytes);
  Picture p;
  p.image = std::move(r);
  return p;
}

// Above this many bytes of pixels, a plane is deflated row by row as it is filtered instead of
// whole once filtered: slower, but the filtered plane never exists beside the bitmap.
constexpr std::size_t kStreamedAbove = std::size_t{64} << 20;

// One plane of a bitmap (`count` of each pixel's `pixelBytes` bytes, from `offset`), filtered
// with PNG predictors and deflated.
std::vector<std::uint8_t> encodePlane(const Bitmap& b, std::size_t pixelBytes, std::size_t offset,
                                      std::size_t count) {
  const std::size_t rowBytes = static_cast<std::size_t>(b.width) * count;
  const bool streamed = b.pixels.size() > kStreamedAbove;
  std::optional<StreamCompressor> stream;
  std::vector<std::uint8_t> out;
  if (streamed) {
    stream.emplace();
  } else {
    out.reserve((rowBytes + 1) * b.height);
  }
  std::vector<std::uint8_t> current(count == pixelBytes ? 0 : rowBytes), previous;
  for (std::uint32_t y = 0; y < b.height; ++y) {
    const std::uint8_t* src = b.pixels.data() + y * b.stride;
    std::span<const std::uint8_t> row;
    if (count == pixelBytes) {
      row = std::span(src, rowBytes);
    } else {
      std::uint8_t* dst = current.data();
      for (std::uint32_t x = 0; x < b.width; ++x, src += pixelBytes, dst += count) {
        std::memcpy(dst, src + offset, count);
      }
      row = current;
    }
    appendFilteredRow(row, previous, count, out);
    if (streamed) {
      stream->add(out);
      out.clear();
    }
    previous.assign(row.begin(), row.end());
  }
  if (streamed) return stream->finish();
  return zlibCompress(out);
}

bool alphaOpaque(const Bitmap& b, std::size_t pixelBytes, std::size_t offset, int sampleBytes) {
  for (std::uint32_t y = 0; y < b.height; ++y) {
    const std::uint8_t* p = b.pixels.data() + y * b.stride + offset;
    for (std::uint32_t x = 0; x < b.width; ++x, p += pixelBytes) {
      if (p[0] != 0xFF || (sampleBytes == 2 && p[1] != 0xFF)) return false;
    }
  }
  return true;
}

}  // namespace

namespace {

// Room for inflating a passed-through PNG's rows, kept from page to page while pages pass
// through and given up before a page is decoded, so that the two never add up.
std::unique_ptr<std::uint8_t[]> scratch;
std::uint64_t scratchSize = 0;

void releaseScratch() {
  scratch.reset();
  scratchSize = 0;
}

// Each row of inflated PNG data starts with its filter type, 0 to 4.
bool rowFiltersValid(const std::uint8_t* data, std::uint64_t size, std::uint64_t begin,
                     std::uint64_t rowBytes, std::uint64_t expected) {
  std::uint64_t next = (begin + rowBytes) / (rowBytes + 1) * (rowBytes + 1);
  for (; next < begin + size && next < expected; next += rowBytes + 1) {
    if (data[next - begin] > 4) return false;
  }
  return true;
}

// The check in one pass of libdeflate into a scratch buffer kept from page to page: fast,
// and as large as the largest image's rows. nullopt when it cannot tell (a stream longer
// than the image, an image too large to hold at once).
std::optional<bool> inflatesCompletely(const PngData& png, std::uint64_t rowBytes,
                                       std::uint64_t expected) {
  constexpr std::uint64_t kLargest = std::uint64_t{256} << 20;
  if (expected > kLargest) return std::nullopt;
  struct Free {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
  };
  static std::unique_ptr<libdeflate_decompressor, Free> decompressor(
      libdeflate_alloc_decompressor());
  if (!decompressor) return std::nullopt;
  if (scratchSize < expected) {
    scratch.reset();
    scratch.reset(new std::uint8_t[expected]);
    scratchSize = expected;
  }
  std::size_t produced = 0;
  switch (libdeflate_zlib_decompress(decompressor.get(), png.idat.data(), png.idat.size(),
                                     scratch.get(), expected, &produced)) {
    case LIBDEFLATE_SUCCESS:
      return produced == expected &&
             rowFiltersValid(scratch.get(), produced, 0, rowBytes, expected);
    case LIBDEFLATE_INSUFFICIENT_SPACE: return std::nullopt;
    default: return false;
  }
}

// The same check streamed through zlib in small pieces.
bool inflatesCompletelyStreamed(const PngData& png, std::uint64_t rowBytes,
                                std::uint64_t expected) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  z.next_in = const_cast<Bytef*>(png.idat.data());
  std::size_t inputLeft = png.idat.size();
  std::vector<std::uint8_t> chunk(1 << 18);
  std::uint64_t produced = 0;
  bool ok = true;
  int rc = Z_OK;
  while (ok && rc != Z_STREAM_END) {
    if (z.avail_in == 0) {
      if (inputLeft == 0) break;  // truncated
      z.avail_in = static_cast<uInt>(std::min<std::size_t>(inputLeft, 1u << 30));
      inputLeft -= z.avail_in;
    }
    z.next_out = chunk.data();
    z.avail_out = static_cast<uInt>(chunk.size());
    rc = inflate(&z, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) {
      ok = false;
      break;
    }
    const std::size_t got = chunk.size() - z.avail_out;
    ok = rowFiltersValid(chunk.data(), got, produced, rowBytes, expected);
    produced += got;
  }
  inflateEnd(&z);
  return ok && rc == Z_STREAM_END && produced >= expected;
}

}  // namespace

bool pngPixelDataComplete(const PngData& png, std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0) return false;
  const int channels = png.colorType == 2 ? 3 : 1;
  const std::uint64_t rowBytes =
      (static_cast<std::uint64_t>(width) * channels * png.bitDepth + 7) / 8;
  const std::uint64_t expected = (rowBytes + 1) * height;
  if (std::optional<bool> fast = inflatesCompletely(png, rowBytes, expected)) return *fast;
  return inflatesCompletelyStreamed(png, rowBytes, expected);
}

bool jpegComplete(std::span<const std::uint8_t> bytes, int* precision) {
  const std::size_t n = bytes.size();
  if (n < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) return false;
  bool frame = false, scan = false;
  std::size_t i = 2;
  while (i < n) {
    // Stray bytes before a marker are skipped, as decoders do.
    const void* ff = std::memchr(bytes.data() + i, 0xFF, n - i);
    if (!ff) return false;
    i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(ff) - bytes.data());
    while (i < n && bytes[i] == 0xFF) ++i;  // fill bytes
    if (i >= n) return false;
    const std::uint8_t marker = bytes[i++];
    if (marker == 0xD9) return frame && scan;
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
    if (i + 2 > n) return false;
    const std::size_t length = (static_cast<std::size_t>(bytes[i]) << 8) | bytes[i + 1];
    if (length < 2 || i + length > n) return false;
    const bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
                     marker != 0xCC;
    if (sof) {
      if (length < 8) return false;
      frame = true;
      *precision = bytes[i + 2];
    }
    i += length;
    if (marker == 0xDA) {
      if (!frame) return false;
      scan = true;
      // Entropy-coded data runs to the next marker other than a stuffed zero or a restart.
      for (;;) {
        const void* ff = std::memchr(bytes.data() + i, 0xFF, n - i);
        if (!ff) return false;
        i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(ff) - bytes.data());
        if (i + 1 >= n) return false;
        const std::uint8_t next = bytes[i + 1];
        if (next == 0x00 || next == 0xFF || (next >= 0xD0 && next <= 0xD7)) {
          i += next == 0xFF ? 1 : 2;
          continue;
        }
        break;
      }
    }
  }
  return false;
}

std::optional<Picture> pictureFromBitmap(Bitmap b) {
  const int channels = b.channels;
  const int sampleBytes = b.bitDepth == 16 ? 2 : 1;
  if (b.width == 0 || b.height == 0 || channels < 1 || channels > 4 ||
      (b.bitDepth != 8 && b.bitDepth != 16)) {
    return std::nullopt;
  }
  const std::size_t pixelBytes = static_cast<std::size_t>(channels) * sampleBytes;
  if (b.stride < b.width * pixelBytes ||
      b.pixels.size() < b.stride * (static_cast<std::size_t>(b.height) - 1) + b.width * pixelBytes) {
    return std::nullopt;
  }
  const int colors = channels >= 3 ? 3 : 1;
  const bool hasAlpha = channels == 2 || channels == 4;
  const std::size_t colorBytes = static_cast<std::size_t>(colors) * sampleBytes;

  Picture p;
  Raster& r = p.image;
  r.width = b.width;
  r.height = b.height;
  r.bitsPerComponent = b.bitDepth;
  r.components = colors;
  r.encoding = flateWithPredictor(colors, b.bitDepth, b.width);
  if (iccFits(bytesOf(b.iccProfile), colors)) {
    r.ownedIcc = std::move(b.iccProfile);
    r.icc = bytesOf(r.ownedIcc);
  }

  std::vector<std::uint8_t> alpha;
  const bool masked = hasAlpha && !alphaOpaque(b, pixelBytes, colorBytes, sampleBytes);
  if (masked) alpha = encodePlane(b, pixelBytes, colorBytes, static_cast<std::size_t>(sampleBytes));
  r.owned = encodePlane(b, pixelBytes, 0, colorBytes);
  r.data = bytesOf(r.owned);
  b.pixels = {};  // the decoded pixels are no longer needed
  if (masked) {
    Raster& m = p.softMask.emplace();
    m.width = b.width;
    m.height = b.height;
    m.bitsPerComponent = b.bitDepth;
    m.components = 1;
    m.encoding = flateWithPredictor(1, b.bitDepth, b.width);
    m.owned = std::move(alpha);
    m.data = bytesOf(m.owned);
  }
  return p;
}

namespace {

// Where one plane's filtered rows go: kept whole and deflated at the end by libdeflate, or, for
// large images, deflated row by row.
class PlaneSink {
 public:
  PlaneSink(std::size_t total, bool streamed) {
    if (streamed) {
      stream_.emplace();
    } else {
      whole_.reserve(total);
    }
  }
  std::vector<std::uint8_t>& row() { return row_; }
  void put() {
    if (stream_) {
      stream_->add(row_);
    } else {
      whole_.insert(whole_.end(), row_.begin(), row_.end());
    }
  }
  std::vector<std::uint8_t> finish() { return stream_ ? stream_->finish() : zlibCompress(whole_); }

 private:
  std::optional<StreamCompressor> stream_;
  std::vector<std::uint8_t> whole_, row_;
};

// Fills `row` from the stream; false when the data ends or is damaged first.
bool inflateRow(z_stream& z, std::vector<std::uint8_t>& row) {
  z.next_out = row.data();
  z.avail_out = static_cast<uInt>(row.size());
  while (z.avail_out > 0) {
    const int rc = inflate(&z, Z_SYNC_FLUSH);
    if (rc == Z_STREAM_END) return z.avail_out == 0;
    if (rc != Z_OK) return false;
  }
  return true;
}

// Reverses one filtered row of single samples of `bpp` bytes in place; `up` is the row above
// (all zero for the first).
void unfilterRow(int type, std::uint8_t* row, const std::uint8_t* up, std::size_t n,
                 std::size_t bpp) {
  for (std::size_t i = 0; i < n; ++i) {
    const int a = i >= bpp ? row[i - bpp] : 0, b = up[i], c = i >= bpp ? up[i - bpp] : 0;
    int predicted = 0;
    switch (type) {
      case 1: predicted = a; break;
      case 2: predicted = b; break;
      case 3: predicted = (a + b) / 2; break;
      case 4: {
        const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
        predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
        break;
      }
      default: break;
    }
    row[i] = static_cast<std::uint8_t>(row[i] + predicted);
  }
}

// An RGBA or gray+alpha PNG split into its colour and alpha planes straight from its inflated,
// still filtered rows, with no bitmap. PNG filters predict each byte from the same byte of the
// neighbouring pixels, so each plane's bytes under the row's filter type are a valid filtered
// row of that plane. Only the alpha plane is unfiltered, to tell whether it is all opaque.
std::optional<Picture> splitPngPicture(const Image& image, const PngData& png) {
  const std::uint32_t width = image.info().pixelWidth, height = image.info().pixelHeight;
  const std::size_t sample = png.bitDepth / 8, colors = png.colorType == 6 ? 3 : 1;
  const std::size_t pixel = (colors + 1) * sample, colorBytes = colors * sample;
  const std::size_t rowBytes = std::size_t{width} * pixel;
  const bool streamed = (rowBytes + 1) * std::uint64_t{height} > kStreamedAbove;
  PlaneSink color((std::size_t{width} * colorBytes + 1) * height, streamed);
  PlaneSink alpha((std::size_t{width} * sample + 1) * height, streamed);
  color.row().resize(std::size_t{width} * colorBytes + 1);
  alpha.row().resize(std::size_t{width} * sample + 1);
  std::vector<std::uint8_t> in(rowBytes + 1), alphaNow(std::size_t{width} * sample),
      alphaAbove(alphaNow.size(), 0);
  bool opaque = true;

  z_stream z{};
  if (inflateInit(&z) != Z_OK) return std::nullopt;
  z.next_in = const_cast<Bytef*>(png.idat.data());
  z.avail_in = static_cast<uInt>(std::min<std::size_t>(png.idat.size(), UINT32_MAX));
  bool ok = png.idat.size() <= UINT32_MAX;
  for (std::uint32_t y = 0; ok && y < height; ++y) {
    if (!inflateRow(z, in) || in[0] > 4) {
      ok = false;
      break;
    }
    std::uint8_t* c = color.row().data();
    std::uint8_t* a = alpha.row().data();
    *c++ = *a++ = in[0];
    const std::uint8_t* p = in.data() + 1;
    for (std::uint32_t x = 0; x < width; ++x, p += pixel) {
      std::memcpy(c, p, colorBytes);
      c += colorBytes;
      std::memcpy(a, p + colorBytes, sample);
      a += sample;
    }
    color.put();
    alpha.put();
    if (opaque) {
      std::memcpy(alphaNow.data(), alpha.row().data() + 1, alphaNow.size());
      unfilterRow(in[0], alphaNow.data(), alphaAbove.data(), alphaNow.size(), sample);
      opaque = std::all_of(alphaNow.begin(), alphaNow.end(), [](std::uint8_t v) { return v == 0xFF; });
      alphaNow.swap(alphaAbove);
    }
  }
  if (ok) {
    // The stream ends here, with nothing more in it.
    std::uint8_t extra = 0;
    z.next_out = &extra;
    z.avail_out = 1;
    ok = inflate(&z, Z_FINISH) == Z_STREAM_END && z.avail_out == 1;
  }
  inflateEnd(&z);
  if (!ok) return std::nullopt;

  Picture pic;
  Raster& r = pic.image;
  r.width = width;
  r.height = height;
  r.bitsPerComponent = png.bitDepth;
  r.components = static_cast<int>(colors);
  r.encoding = flateWithPredictor(static_cast<int>(colors), png.bitDepth, width);
  if (iccFits(bytesOf(png.iccProfile), r.components)) r.icc = bytesOf(png.iccProfile);
  r.owned = color.finish();
  r.data = bytesOf(r.owned);
  std::vector<std::uint8_t> mask = alpha.finish();
  if (!opaque) {
    Raster& m = pic.softMask.emplace();
    m.width = width;
    m.height = height;
    m.bitsPerComponent = png.bitDepth;
    m.components = 1;
    m.encoding = flateWithPredictor(1, png.bitDepth, width);
    m.owned = std::move(mask);
    m.data = bytesOf(m.owned);
  }
  return pic;
}

bool pngSplits(const PngData& png) {
  return !png.interlaced && (png.colorType == 4 || png.colorType == 6) &&
         (png.bitDepth == 8 || png.bitDepth == 16);
}

}  // namespace

std::optional<Picture> makePicture(const Image& image) {
  if (const PngData* png = image.png(); png && pngSplits(*png)) {
    releaseScratch();
    return splitPngPicture(image, *png);
  }
  if (const PngData* png = image.png(); png && pngPassesThrough(*png)) {
    return pngPicture(image, *png);
  }
  if (const JpegData* jpeg = image.jpeg()) return jpegPicture(image, *jpeg);
  auto bitmap = decoded(image);
  if (!bitmap) return std::nullopt;
  return pictureFromBitmap(std::move(*bitmap));
}

}  // namespace pagebinder
