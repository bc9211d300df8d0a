#include "platform/image/png_rows.hpp"

#include <emmintrin.h>
#include <libdeflate.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "platform/image/detail.hpp"
#include "platform/huge_pages.hpp"

namespace platform::image::detail {
namespace {

// The channels of the pixels decoded here: those of every colour type but a palette's.
int channelsOf(const PngData& stored) {
  return stored.colorType == 3 ? 0 : stored.samplesPerPixel();
}

std::uint8_t paeth(int a, int b, int c) {
  const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
  return static_cast<std::uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// A pixel of N bytes as one word, read byte by byte for 3 (one wide read would pass the end of
// the last row; two narrow ones through memory would stall the wide read that follows them).
template <int N>
std::uint32_t load(const std::uint8_t* p) {
  if constexpr (N == 4) {
    std::uint32_t word;
    std::memcpy(&word, p, 4);
    return word;
  } else {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16;
  }
}

template <int N>
void store(std::uint8_t* p, std::uint32_t word) {
  if constexpr (N == 4) {
    std::memcpy(p, &word, 4);
  } else {
    p[0] = static_cast<std::uint8_t>(word);
    p[1] = static_cast<std::uint8_t>(word >> 8);
    p[2] = static_cast<std::uint8_t>(word >> 16);
  }
}

__m128i absolute(__m128i x) { return _mm_max_epi16(x, _mm_sub_epi16(_mm_setzero_si128(), x)); }

// Paeth for 3 or 4 bytes per pixel, one pixel per step with its channels side by side in 16-bit
// lanes. `in` and `out` may overlap when `out` lies before `in`: each pixel is read before the
// one at the same place in `out` is written.
template <int N>
void paethRow(std::uint8_t* out, const std::uint8_t* in, const std::uint8_t* prev,
              std::size_t rowBytes) {
  const __m128i zero = _mm_setzero_si128();
  __m128i a = zero, c = zero;
  for (std::size_t i = 0; i < rowBytes; i += N) {
    const __m128i x = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(load<N>(in + i))), zero);
    const __m128i b =
        _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(load<N>(prev + i))), zero);
    const __m128i towardsB = _mm_sub_epi16(b, c), towardsA = _mm_sub_epi16(a, c);
    const __m128i pa = absolute(towardsB), pb = absolute(towardsA),
                  pc = absolute(_mm_add_epi16(towardsA, towardsB));
    const __m128i useC = _mm_cmpgt_epi16(pb, pc);
    const __m128i bOrC = _mm_or_si128(_mm_and_si128(useC, c), _mm_andnot_si128(useC, b));
    const __m128i notA = _mm_cmpgt_epi16(pa, _mm_min_epi16(pb, pc));
    const __m128i predicted = _mm_or_si128(_mm_and_si128(notA, bOrC), _mm_andnot_si128(notA, a));
    a = _mm_and_si128(_mm_add_epi16(x, predicted), _mm_set1_epi16(0xFF));
    c = b;
    store<N>(out + i, static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(a, zero))));
  }
}

// Undoes the filter of one row: `in` after its type byte, `prev` the row above as unfiltered (zeros
// for the first). `out` may be `in` itself or lie before it.
bool unfilterRow(std::uint8_t* out, const std::uint8_t* in, const std::uint8_t* prev,
                 std::size_t rowBytes, std::size_t n, std::uint8_t type) {
  switch (type) {
    case 0:
      std::memmove(out, in, rowBytes);
      return true;
    case 1:
      for (std::size_t i = 0; i < rowBytes; ++i)
        out[i] = static_cast<std::uint8_t>(in[i] + (i >= n ? out[i - n] : 0));
      return true;
    case 2:
      for (std::size_t i = 0; i < rowBytes; ++i)
        out[i] = static_cast<std::uint8_t>(in[i] + prev[i]);
      return true;
    case 3:
      for (std::size_t i = 0; i < rowBytes; ++i) {
        out[i] = static_cast<std::uint8_t>(in[i] + (((i >= n ? out[i - n] : 0) + prev[i]) >> 1));
      }
      return true;
    case 4:
      if (n == 3) {
        paethRow<3>(out, in, prev, rowBytes);
      } else if (n == 4) {
        paethRow<4>(out, in, prev, rowBytes);
      } else {
        for (std::size_t i = 0; i < rowBytes; ++i) {
          const std::uint8_t left = i >= n ? out[i - n] : 0, upLeft = i >= n ? prev[i - n] : 0;
          out[i] = static_cast<std::uint8_t>(in[i] + paeth(left, prev[i], upLeft));
        }
      }
      return true;
    default:
      return false;
  }
}

// The whole image data inflated into `out`, which must take exactly `size` bytes.
bool inflateExactly(const PngData& stored, std::uint8_t* out, std::size_t size) {
  libdeflate_decompressor* inflater = nullptr;
  try {
    inflater = decompressor();
  } catch (const std::bad_alloc&) {
    return false;
  }
  std::size_t inflated = 0;
  return libdeflate_zlib_decompress(inflater, stored.idat.data(), stored.idat.size(), out, size,
                                    &inflated) == LIBDEFLATE_SUCCESS &&
         inflated == size;
}

}  // namespace

libdeflate_decompressor* decompressor() {
  struct Free {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
  };
  thread_local std::unique_ptr<libdeflate_decompressor, Free> d(libdeflate_alloc_decompressor());
  if (!d) throw std::bad_alloc();
  return d.get();
}

bool unfilterRows(std::uint8_t* data, std::uint32_t height, std::size_t rowBytes, int pixelBytes) {
  const std::size_t n = static_cast<std::size_t>(pixelBytes);
  const std::vector<std::uint8_t> zeros(rowBytes);
  const std::uint8_t* prev = zeros.data();
  for (std::uint32_t y = 0; y < height; ++y) {
    // Row y moves y + 1 bytes towards the start: every byte is read before its place is written.
    const std::uint8_t* in = data + y * (rowBytes + 1) + 1;
    std::uint8_t* out = data + y * rowBytes;
    if (!unfilterRow(out, in, prev, rowBytes, n, in[-1])) return false;
    prev = out;
  }
  return true;
}

std::optional<Bitmap> decodePngRows(const PngData& stored, std::uint32_t width,
                                    std::uint32_t height) {
  const int channels = channelsOf(stored);
  if (stored.interlaced || channels == 0 || (stored.bitDepth != 8 && stored.bitDepth != 16) ||
      !withinPixelLimit(width, height)) {
    return std::nullopt;
  }
  Bitmap bitmap;
  bitmap.width = width;
  bitmap.height = height;
  bitmap.channels = channels;
  bitmap.bitDepth = stored.bitDepth;
  const int pixelBytes = channels * stored.bitDepth / 8;
  bitmap.stride = std::size_t{width} * static_cast<std::size_t>(pixelBytes);
  const std::size_t filtered = (bitmap.stride + 1) * height;
  try {
    platform::reserveOnHugePages(bitmap.pixels, filtered);
    bitmap.pixels.resize(filtered);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }

  if (!inflateExactly(stored, bitmap.pixels.data(), filtered) ||
      !unfilterRows(bitmap.pixels.data(), height, bitmap.stride, pixelBytes)) {
    return std::nullopt;
  }
  bitmap.pixels.resize(bitmap.stride * height);
  bitmap.iccProfile = stored.iccProfile;
  return bitmap;
}

std::optional<ArgbBitmap> decodePngArgb(const PngData& stored, std::uint32_t width,
                                        std::uint32_t height) {
  const int channels = channelsOf(stored);
  if (stored.interlaced || channels == 0 || stored.bitDepth != 8 ||
      !withinPixelLimit(width, height)) {
    return std::nullopt;
  }
  // The image data is inflated into the end of the words, and each row, unfiltered into a row of
  // its own, is written out from the start: row y's words end before row y + 1's data begins,
  // given a byte per row beyond the words for the filter types of 4-sample rows.
  const std::size_t rowBytes = std::size_t{width} * static_cast<std::size_t>(channels);
  const std::size_t filtered = (rowBytes + 1) * height;
  const std::size_t pixels = std::size_t{width} * height;
  ArgbBitmap argb;
  argb.width = width;
  argb.height = height;
  std::vector<std::uint8_t> rows(2 * rowBytes);  // this row and the one above, unfiltered
  try {
    argb.pixels.resize(pixels + (height + 3) / 4);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  std::uint8_t* data =
      reinterpret_cast<std::uint8_t*>(argb.pixels.data()) + argb.pixels.size() * 4 - filtered;
  if (!inflateExactly(stored, data, filtered)) return std::nullopt;
  std::uint8_t* row = rows.data();
  std::uint8_t* prev = rows.data() + rowBytes;  // zeros above the first row
  for (std::uint32_t y = 0; y < height; ++y, data += rowBytes + 1) {
    if (!unfilterRow(row, data + 1, prev, rowBytes, static_cast<std::size_t>(channels), data[0]))
      return std::nullopt;
    argbRow(row, channels, 1, width, argb.pixels.data() + std::size_t{y} * width);
    std::swap(row, prev);
  }
  argb.pixels.resize(pixels);
  return argb;
}

}  // namespace platform::image::detail
