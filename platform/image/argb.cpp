// Decoded pixels as premultiplied ARGB words.

#include <algorithm>
#include <cmath>
#include <new>

#include "platform/image/detail.hpp"
#include "platform/image/orientation.hpp"
#include "platform/image/resample.hpp"

namespace platform::image {
namespace detail {
namespace {

// Turns decoded bitmaps of one to four channels into premultiplied ARGB words, and back into
// straight RGBA bytes where a caller wants those. decodeArgb() is the base path, decode() and then
// argbRow() for each row; streamArgb() hands its result to a sink. decodeArgbScaled() supplies a
// resampler as that sink and decodeRgbaRows() an RgbaRows, while decodeShownWithin() builds on the
// scaled words. Running out of memory for the buffers made here ends in nullopt or false.
std::uint32_t premultiplied(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
  if (a == 255) return 0xFF000000u | (r << 16) | (g << 8) | b;
  // Rounded x * a / 255.
  auto mul = [a](std::uint32_t x) {
    // Divides by 255 with shifts and rounds to nearest: x = 200, a = 128 gives t = 25728, then
    // (25728 + 100) >> 8 = 100, for an exact 100.39.
    const std::uint32_t t = x * a + 128;
    return (t + (t >> 8)) >> 8;
  };
  return (a << 24) | (mul(r) << 16) | (mul(g) << 8) | mul(b);
}

}  // namespace

void argbRow(const std::uint8_t* row, int channels, int sampleBytes, std::uint32_t width,
             std::uint32_t* out) {
  if (channels == 3 && sampleBytes == 1) {
    for (std::uint32_t x = 0; x < width; ++x, row += 3) {
      out[x] = 0xFF000000u | (std::uint32_t{row[0]} << 16) | (std::uint32_t{row[1]} << 8) | row[2];
    }
    return;
  }
  if (channels == 4 && sampleBytes == 1) {
    for (std::uint32_t x = 0; x < width; ++x, row += 4)
      out[x] = premultiplied(row[0], row[1], row[2], row[3]);
    return;
  }
  const std::size_t step = static_cast<std::size_t>(channels * sampleBytes);
  for (std::uint32_t x = 0; x < width; ++x, row += step) {
    // Samples of two bytes are big-endian, so the byte at c * sampleBytes is the high one and the
    // low one is dropped: 0x12FF becomes 0x12.
    auto sample = [&](int c) { return std::uint32_t{row[c * sampleBytes]}; };
    const bool gray = channels <= 2;
    const std::uint32_t r = sample(0);
    const std::uint32_t g = gray ? r : sample(1);
    const std::uint32_t b = gray ? r : sample(2);
    // Two channels are gray and alpha, so alpha is sample 1 there and sample 3 of four; one or
    // three channels are opaque.
    const std::uint32_t a = channels == 2 ? sample(1) : channels == 4 ? sample(3) : 255;
    out[x] = premultiplied(r, g, b, a);
  }
}

}  // namespace detail

std::optional<ArgbBitmap> Image::decodeArgb() const {
  std::optional<Bitmap> bitmap = decode();
  // argbRow() takes its step through the row from these two values, so other shapes are refused
  // before a pixel is read.
  if (!bitmap || bitmap->channels < 1 || bitmap->channels > 4 ||
      (bitmap->bitDepth != 8 && bitmap->bitDepth != 16)) {
    return std::nullopt;
  }
  try {
    ArgbBitmap argb;
    argb.width = bitmap->width;
    argb.height = bitmap->height;
    argb.pixels.resize(std::size_t{bitmap->width} * bitmap->height);
    for (std::uint32_t y = 0; y < bitmap->height; ++y) {
      detail::argbRow(bitmap->pixels.data() + y * bitmap->stride, bitmap->channels,
                      bitmap->bitDepth / 8, bitmap->width,
                      argb.pixels.data() + std::size_t{y} * bitmap->width);
    }
    return argb;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

// The wanted size is ignored: the sink gets the whole image at full size and does any scaling
// itself.
bool Image::streamArgb(detail::ArgbSink& sink, std::uint32_t, std::uint32_t) const {
  std::optional<ArgbBitmap> whole = decodeArgb();
  return whole && sink.whole(*whole);
}

namespace {

// Hands on each row of premultiplied words as straight RGBA bytes.
class RgbaRows final : public detail::ArgbSink {
 public:
  explicit RgbaRows(const std::function<bool(const std::uint8_t*)>& row) : row_(row) {}
  bool start(std::uint32_t width, std::uint32_t) override {
    // One row's buffer, overwritten by each row(): the callback must use or copy the bytes before
    // it returns. Its size also tells row() the width.
    bytes_.assign(std::size_t{width} * 4, 0);
    return true;
  }
  bool row(const std::uint32_t* words) override {
    std::uint8_t* out = bytes_.data();
    for (std::size_t x = 0, n = bytes_.size() / 4; x < n; ++x, out += 4) {
      const std::uint32_t p = words[x];
      const std::uint32_t a = p >> 24;
      auto straight = [a](std::uint32_t c) {
        // Rounded c * 255 / a, with zero alpha kept from dividing. A premultiplied c is at most a,
        // so the result fits a byte. The way back is not exact: 200 at alpha 128 is stored as 100
        // and returns as 199.
        return static_cast<std::uint8_t>(a == 0 ? 0 : a == 255 ? c : (c * 255 + a / 2) / a);
      };
      out[0] = straight((p >> 16) & 0xFF);
      out[1] = straight((p >> 8) & 0xFF);
      out[2] = straight(p & 0xFF);
      out[3] = static_cast<std::uint8_t>(a);
    }
    return row_(bytes_.data());
  }

 private:
  // A reference, so the callable must outlive the sink; decodeRgbaRows() keeps the sink only for
  // its own call.
  const std::function<bool(const std::uint8_t*)>& row_;
  std::vector<std::uint8_t> bytes_;
};

}  // namespace

bool Image::decodeRgbaRows(const std::function<bool(const std::uint8_t*)>& row) const {
  if (info_.format != Format::Gif || !detail::withinPixelLimit(info_.pixelWidth, info_.pixelHeight)) {
    return false;
  }
  try {
    RgbaRows sink(row);
    return streamArgb(sink, info_.pixelWidth, info_.pixelHeight);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

std::optional<ArgbBitmap> Image::decodeArgbScaled(std::uint32_t width, std::uint32_t height) const {
  if (width == 0 || height == 0) return std::nullopt;
  // At the image's own size no resampling is needed; over the pixel limit even that size goes
  // through the resampler.
  if (width == info_.pixelWidth && height == info_.pixelHeight &&
      detail::withinPixelLimit(width, height)) {
    return decodeArgb();
  }
  try {
    detail::Resampler resampler(width, height);
    if (!streamArgb(resampler, width, height)) return std::nullopt;
    return resampler.finish();
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

std::optional<Bitmap> Image::decodeShownWithin(std::uint32_t maxWidth, std::uint32_t maxHeight) const {
  if (maxWidth == 0 || maxHeight == 0) return std::nullopt;
  // The box applies to the image as shown, but decoding works on the stored axes, so the sides are
  // swapped only for measuring. Stored 4000 x 3000 with swapped axes and a 1000 x 1000 box: scale
  // is min(1, 1000/3000, 1000/4000) = 0.25, decoded at 1000 x 750 and turned at the end to 750 x
  // 1000.
  const bool swaps = info_.swapsAxes();
  const double shownWidth = swaps ? info_.pixelHeight : info_.pixelWidth;
  const double shownHeight = swaps ? info_.pixelWidth : info_.pixelHeight;
  const double scale = std::min({1.0, maxWidth / shownWidth, maxHeight / shownHeight});
  auto side = [scale](double n) {
    // A thin image keeps at least one pixel a side: 10000 x 2 at scale 0.01 would otherwise round
    // to a height of 0.
    return static_cast<std::uint32_t>(std::max(1.0, std::round(n * scale)));
  };
  const std::uint32_t width = side(info_.pixelWidth), height = side(info_.pixelHeight);
  // Already small enough: the pixels as decodeShown() gives them, in their own layout.
  if (scale == 1.0 && detail::withinPixelLimit(width, height)) return decodeShown();
  std::optional<ArgbBitmap> argb = decodeArgbScaled(width, height);
  if (!argb) return std::nullopt;
  try {
    std::optional<Bitmap> bitmap = detail::allocateBitmap(width, height, 4, 8);
    if (!bitmap) return std::nullopt;
    for (std::size_t i = 0, n = std::size_t{width} * height; i < n; ++i) {
      // Alpha goes last, where unpremultiply() looks for it; the colours stay premultiplied until
      // that call.
      const std::uint32_t p = argb->pixels[i];
      std::uint8_t* out = bitmap->pixels.data() + 4 * i;
      out[0] = static_cast<std::uint8_t>(p >> 16);
      out[1] = static_cast<std::uint8_t>(p >> 8);
      out[2] = static_cast<std::uint8_t>(p);
      out[3] = static_cast<std::uint8_t>(p >> 24);
    }
    argb.reset();
    detail::unpremultiply(*bitmap);
    if (info_.orientation == 1) return bitmap;
    return orient(*bitmap, info_.orientation);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

}  // namespace platform::image
