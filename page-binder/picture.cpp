#include "page-binder/picture.hpp"

#include <lcms2.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "page-binder/deflate.hpp"
#include "platform/image/stored_data.hpp"

namespace pagebinder {

using platform::image::Bitmap;
using platform::image::Image;
using platform::image::Info;
using platform::image::JpegData;
using platform::image::PngData;
using platform::image::PngRows;

void Workspace::release() {
  inflated.release();
  color.release();
  alpha.release();
}

namespace {

// The image's pixels, decoded; the room kept from page to page is given up first.
std::optional<Bitmap> decoded(const Image& image, Workspace& workspace) {
  workspace.release();
  return image.decode();
}

template <class Allocator>
std::span<const std::uint8_t> bytesOf(const std::vector<std::uint8_t, Allocator>& v) {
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

// Fills `r` with samples filtered with PNG predictors and deflated (`deflated`, which it keeps).
void setFlate(Raster& r, std::uint32_t width, std::uint32_t height, int components, int bits,
              std::vector<std::uint8_t> deflated) {
  r.width = width;
  r.height = height;
  r.bitsPerComponent = bits;
  r.components = components;
  r.encoding = flateWithPredictor(components, bits, width);
  r.owned = std::move(deflated);
  r.data = bytesOf(r.owned);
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

std::optional<Picture> pngPicture(const Image& image, const PngData& png, Workspace& workspace) {
  const std::uint32_t width = image.info().pixelWidth, height = image.info().pixelHeight;
  if (!platform::image::pngDataWhole(png, width, height, workspace.inflated)) return std::nullopt;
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

std::optional<Picture> jpegPicture(const Image& image, const JpegData& jpeg,
                                   Workspace& workspace) {
  int precision = 0;
  if (!platform::image::jpegSegmentsWhole(bytesOf(jpeg.bytes), &precision)) return std::nullopt;
  if (precision != 8 || (jpeg.components != 1 && jpeg.components != 3 && jpeg.components != 4)) {
    // Readers take 8-bit DCT data only; anything else goes through the decoder.
    auto bitmap = decoded(image, workspace);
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

std::optional<Picture> pictureFromBitmap(Bitmap b) {
  const int channels = b.channels;
  const int sampleBytes = b.bitDepth == 16 ? 2 : 1;
  if (b.width == 0 || b.height == 0 || channels < 1 || channels > 4 || (b.cmyk && channels != 4) ||
      (b.bitDepth != 8 && b.bitDepth != 16)) {
    return std::nullopt;
  }
  const std::size_t pixelBytes = static_cast<std::size_t>(channels) * sampleBytes;
  if (b.stride < b.width * pixelBytes ||
      b.pixels.size() < b.stride * (static_cast<std::size_t>(b.height) - 1) + b.width * pixelBytes) {
    return std::nullopt;
  }
  const int colors = b.cmyk ? 4 : channels >= 3 ? 3 : 1;
  const bool hasAlpha = !b.cmyk && (channels == 2 || channels == 4);
  const std::size_t colorBytes = static_cast<std::size_t>(colors) * sampleBytes;

  Picture p;
  Raster& r = p.image;
  if (iccFits(bytesOf(b.iccProfile), colors)) {
    r.ownedIcc = std::move(b.iccProfile);
    r.icc = bytesOf(r.ownedIcc);
  }

  std::vector<std::uint8_t> alpha;
  const bool masked = hasAlpha && !alphaOpaque(b, pixelBytes, colorBytes, sampleBytes);
  if (masked) alpha = encodePlane(b, pixelBytes, colorBytes, static_cast<std::size_t>(sampleBytes));
  setFlate(r, b.width, b.height, colors, b.bitDepth, encodePlane(b, pixelBytes, 0, colorBytes));
  b.pixels = {};  // the decoded pixels are no longer needed
  if (masked) setFlate(p.softMask.emplace(), b.width, b.height, 1, b.bitDepth, std::move(alpha));
  return p;
}

namespace {

// Where one plane's filtered rows go: into room kept from page to page, deflated whole at the end
// by libdeflate, or, for large images, deflated row by row.
class PlaneSink {
 public:
  PlaneSink(std::size_t rowBytes, std::uint32_t height, platform::Scratch& room, bool streamed)
      : rowBytes_(rowBytes) {
    if (streamed) {
      stream_.emplace();
      row_.resize(rowBytes);
      next_ = row_.data();
    } else {
      start_ = next_ = room.room(rowBytes * height);
    }
  }
  // Where the next row goes.
  std::uint8_t* row() { return next_; }
  void put() {
    if (stream_) {
      stream_->add(row_);
    } else {
      next_ += rowBytes_;
    }
  }
  std::vector<std::uint8_t> finish() {
    return stream_ ? stream_->finish()
                   : zlibCompress(std::span<const std::uint8_t>(start_, next_));
  }

 private:
  std::size_t rowBytes_;
  std::optional<StreamCompressor> stream_;
  std::vector<std::uint8_t> row_;
  std::uint8_t* start_ = nullptr;
  std::uint8_t* next_ = nullptr;
};

// Splits one filtered row's pixels (after the filter-type byte) into colour and alpha bytes;
// the sizes are constants so that each pixel's copy is a few moves.
template <std::size_t ColorBytes, std::size_t Sample>
void splitRow(const std::uint8_t* in, std::uint32_t width, std::uint8_t* color,
              std::uint8_t* alpha) {
  for (std::uint32_t x = 0; x < width; ++x) {
    std::memcpy(color, in, ColorBytes);
    std::memcpy(alpha, in + ColorBytes, Sample);
    in += ColorBytes + Sample;
    color += ColorBytes;
    alpha += Sample;
  }
}

}  // namespace

bool alphaRowStillOpaque(int type, const std::uint8_t* row, std::size_t n, std::size_t bpp,
                         bool first) {
  // An all-opaque plane filtered: each byte's predictor is 0xFF (a neighbour that is there), 0
  // (none: left of the first pixel, above the first row) or the average of the two.
  for (std::size_t i = 0; i < n; ++i) {
    const bool left = i >= bpp;
    std::uint8_t want = 0;
    switch (type) {
      case 0: want = 0xFF; break;
      case 1: want = left ? 0 : 0xFF; break;
      case 2: want = first ? 0xFF : 0; break;
      case 3: want = left ? (first ? 0x80 : 0) : (first ? 0xFF : 0x80); break;
      case 4: want = left || !first ? 0 : 0xFF; break;
      default: return false;
    }
    if (row[i] != want) return false;
  }
  return true;
}

namespace {

// An RGBA or gray+alpha PNG split into its colour and alpha planes straight from its inflated,
// still filtered rows, with no bitmap. PNG filters predict each byte from the same byte of the
// neighbouring pixels, so each plane's bytes under the row's filter type are a valid filtered
// row of that plane. Whether the alpha plane is all opaque is told from its filtered bytes too.
std::optional<Picture> splitPngPicture(const Image& image, const PngData& png,
                                       Workspace& workspace) {
  const std::uint32_t width = image.info().pixelWidth, height = image.info().pixelHeight;
  const std::size_t sample = png.bitDepth / 8, colors = png.colorType == 6 ? 3 : 1;
  const std::size_t colorBytes = colors * sample;
  // Up to this size the rows are inflated whole and the planes kept whole; beyond it, all goes
  // row by row, so that the page never holds much more than the image's own pixels.
  const std::uint64_t rowsSize = (std::uint64_t{width} * (colorBytes + sample) + 1) * height;
  const bool streamed = rowsSize > kStreamedAbove;
  PngRows rows(png, width, height, workspace.inflated, streamed ? 0 : kStreamedAbove);
  PlaneSink color(std::size_t{width} * colorBytes + 1, height, workspace.color, streamed);
  PlaneSink alpha(std::size_t{width} * sample + 1, height, workspace.alpha, streamed);
  void (*split)(const std::uint8_t*, std::uint32_t, std::uint8_t*, std::uint8_t*) =
      colorBytes == 3 ? splitRow<3, 1> : colorBytes == 6 ? splitRow<6, 2>
                      : colorBytes == 1 ? splitRow<1, 1> : splitRow<2, 2>;
  bool opaque = true;

  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* in = rows.next();
    if (!in) return std::nullopt;
    std::uint8_t* c = color.row();
    std::uint8_t* a = alpha.row();
    *c = *a = in[0];
    split(in + 1, width, c + 1, a + 1);
    opaque = opaque && alphaRowStillOpaque(in[0], a + 1, std::size_t{width} * sample, sample, y == 0);
    color.put();
    alpha.put();
  }
  // The stream ends here, with nothing more in it.
  if (!rows.finish(false)) return std::nullopt;

  Picture pic;
  Raster& r = pic.image;
  setFlate(r, width, height, static_cast<int>(colors), png.bitDepth, color.finish());
  if (iccFits(bytesOf(png.iccProfile), r.components)) r.icc = bytesOf(png.iccProfile);
  if (!opaque) setFlate(pic.softMask.emplace(), width, height, 1, png.bitDepth, alpha.finish());
  return pic;
}

bool pngSplits(const PngData& png) {
  return !png.interlaced && (png.colorType == 4 || png.colorType == 6) &&
         (png.bitDepth == 8 || png.bitDepth == 16);
}

}  // namespace

namespace {

// A GIF canvas whose bitmap would be streamed anyway, made a row at a time: its colour and
// alpha planes filtered and deflated as each row is decoded, both at once, so that the memory
// needed is a few rows and the deflated planes, whatever size the canvas declares (a canvas
// of empty background deflates to almost nothing). The planes are the ones pictureFromBitmap
// makes of the decoded bitmap, byte for byte.
bool rowsPictureFits(const Image& image) {
  const Info& info = image.info();
  return info.format == platform::image::Format::Gif &&
         std::uint64_t{info.pixelWidth} * info.pixelHeight * 3 > kStreamedAbove;
}

std::optional<Picture> rowsPicture(const Image& image, Workspace& workspace) {
  workspace.release();
  const std::uint32_t width = image.info().pixelWidth, height = image.info().pixelHeight;
  StreamCompressor color, alpha;
  std::vector<std::uint8_t> colorRow(std::size_t{width} * 3), alphaRow(width), previousColor,
      previousAlpha, out;
  bool opaque = true;
  const bool decodedWhole = image.decodeRgbaRows([&](const std::uint8_t* rgba) {
    for (std::uint32_t x = 0; x < width; ++x, rgba += 4) {
      std::memcpy(&colorRow[std::size_t{x} * 3], rgba, 3);
      alphaRow[x] = rgba[3];
      opaque = opaque && rgba[3] == 0xFF;
    }
    out.clear();
    appendFilteredRow(colorRow, previousColor, 3, out);
    color.add(out);
    out.clear();
    appendFilteredRow(alphaRow, previousAlpha, 1, out);
    alpha.add(out);
    previousColor.assign(colorRow.begin(), colorRow.end());
    previousAlpha.assign(alphaRow.begin(), alphaRow.end());
    return true;
  });
  if (!decodedWhole) return std::nullopt;
  Picture p;
  setFlate(p.image, width, height, 3, 8, color.finish());
  if (!opaque) setFlate(p.softMask.emplace(), width, height, 1, 8, alpha.finish());
  return p;
}

}  // namespace

std::optional<Picture> makePicture(const Image& image, Workspace& workspace) {
  if (rowsPictureFits(image)) return rowsPicture(image, workspace);
  if (const PngData* png = image.png(); png && pngSplits(*png)) {
    return splitPngPicture(image, *png, workspace);
  }
  if (const PngData* png = image.png(); png && pngPassesThrough(*png)) {
    return pngPicture(image, *png, workspace);
  }
  if (const JpegData* jpeg = image.jpeg()) return jpegPicture(image, *jpeg, workspace);
  auto bitmap = decoded(image, workspace);
  // A CMYK image the decoder does not convert stays CMYK.
  if (!bitmap) bitmap = image.decodeCmyk();
  if (!bitmap) return std::nullopt;
  return pictureFromBitmap(std::move(*bitmap));
}

}  // namespace pagebinder
