#include "face-finder/pixels.hpp"

#include <algorithm>
#include <cmath>

namespace facefinder {

std::optional<RgbImage> toRgb(const platform::image::Bitmap& b) {
  const int channels = b.channels;
  const int bytes = b.bitDepth == 16 ? 2 : 1;
  if (b.width == 0 || b.height == 0 || channels < 1 || channels > 4 ||
      (b.bitDepth != 8 && b.bitDepth != 16) || (b.cmyk && channels != 4) ||
      b.stride < static_cast<std::size_t>(b.width) * channels * bytes ||
      b.pixels.size() < b.stride * (b.height - 1) + static_cast<std::size_t>(b.width) * channels * bytes)
    return std::nullopt;
  RgbImage out;
  out.width = static_cast<int>(b.width);
  out.height = static_cast<int>(b.height);
  out.data.resize(static_cast<std::size_t>(out.width) * out.height * 3);
  for (int y = 0; y < out.height; ++y) {
    const std::uint8_t* row = b.pixels.data() + static_cast<std::size_t>(y) * b.stride;
    std::uint8_t* to = out.data.data() + static_cast<std::size_t>(y) * out.width * 3;
    for (int x = 0; x < out.width; ++x) {
      std::uint8_t s[4];
      for (int c = 0; c < channels; ++c) {
        const std::uint8_t* at = row + (static_cast<std::size_t>(x) * channels + c) * bytes;
        // Big-endian 16-bit samples: the high byte, rounded by the low one.
        s[c] = bytes == 1 ? at[0]
                          : static_cast<std::uint8_t>((((at[0] << 8) | at[1]) * 255 + 32767) / 65535);
      }
      if (b.cmyk) {
        const int white = 255 - s[3];
        for (int c = 0; c < 3; ++c) to[3 * x + c] = static_cast<std::uint8_t>((255 - s[c]) * white / 255);
      } else if (channels >= 3) {
        to[3 * x] = s[0], to[3 * x + 1] = s[1], to[3 * x + 2] = s[2];
      } else {
        to[3 * x] = to[3 * x + 1] = to[3 * x + 2] = s[0];
      }
    }
  }
  return out;
}

std::vector<std::uint8_t> toGrey(const RgbImage& rgb) {
  std::vector<std::uint8_t> grey(static_cast<std::size_t>(rgb.width) * rgb.height);
  const std::uint8_t* p = rgb.data.data();
  for (std::size_t i = 0; i < grey.size(); ++i, p += 3)
    grey[i] = static_cast<std::uint8_t>((p[0] * 4899 + p[1] * 9617 + p[2] * 1868 + 8192) >> 14);
  return grey;
}

namespace {

// The source pixels that make one output pixel along one axis, with their weights.
struct Taps {
  std::vector<int> first, count;
  std::vector<float> weights;  // count[i] weights from offset[i]
  std::vector<std::size_t> offset;
};

// Output pixel i covers source [origin + i / scale, origin + (i + 1) / scale). Taps outside
// [0, size) are left out: they are black, zero.
Taps tapsFor(double origin, double scale, int outputs, int size) {
  Taps t;
  t.first.resize(static_cast<std::size_t>(outputs));
  t.count.resize(static_cast<std::size_t>(outputs));
  t.offset.resize(static_cast<std::size_t>(outputs));
  for (int i = 0; i < outputs; ++i) {
    t.offset[static_cast<std::size_t>(i)] = t.weights.size();
    int first = 0, count = 0;
    if (scale < 1) {
      const double from = origin + i / scale, to = origin + (i + 1) / scale;
      const int lo = std::max(0, static_cast<int>(std::floor(from)));
      const int hi = std::min(size, static_cast<int>(std::ceil(to)));
      first = lo;
      for (int s = lo; s < hi; ++s) {
        const double w = (std::min<double>(to, s + 1) - std::max<double>(from, s)) * scale;
        t.weights.push_back(static_cast<float>(std::max(0.0, w)));
        ++count;
      }
    } else {
      const double at = origin + (i + 0.5) / scale - 0.5;
      const int lo = static_cast<int>(std::floor(at));
      const float frac = static_cast<float>(at - lo);
      first = std::max(0, lo);
      for (int s = lo; s <= lo + 1; ++s) {
        if (s < 0 || s >= size) continue;
        t.weights.push_back(s == lo ? 1.f - frac : frac);
        ++count;
      }
      if (count == 0) first = 0;
    }
    t.first[static_cast<std::size_t>(i)] = first;
    t.count[static_cast<std::size_t>(i)] = count;
  }
  return t;
}

}  // namespace

void sampleInto(const RgbImage& rgb, double left, double top, double scaleX, double scaleY,
                int width, int height, float* planes, int frameWidth, int frameHeight) {
  const std::size_t area = static_cast<std::size_t>(frameWidth) * frameHeight;
  std::fill(planes, planes + 3 * area, 0.f);
  width = std::min(width, frameWidth);
  height = std::min(height, frameHeight);
  const Taps across = tapsFor(left, scaleX, width, rgb.width);
  const Taps down = tapsFor(top, scaleY, height, rgb.height);
  // Each source row needed, resampled across once (rows are read in order, so a small ring
  // would do; the rows of one output row are few, the cost is the horizontal pass).
  std::vector<float> acrossRow(static_cast<std::size_t>(width) * 3);
  std::vector<float> sum(static_cast<std::size_t>(width) * 3);
  int cachedRow = -1;
  std::vector<float> cache;  // the last source row resampled across
  auto rowAcross = [&](int sy) -> const float* {
    if (sy == cachedRow) return cache.data();
    cache.assign(static_cast<std::size_t>(width) * 3, 0.f);
    const std::uint8_t* src = rgb.data.data() + static_cast<std::size_t>(sy) * rgb.width * 3;
    for (int x = 0; x < width; ++x) {
      const auto ix = static_cast<std::size_t>(x);
      const float* w = across.weights.data() + across.offset[ix];
      const std::uint8_t* p = src + static_cast<std::size_t>(across.first[ix]) * 3;
      float r = 0, g = 0, b = 0;
      for (int k = 0; k < across.count[ix]; ++k, p += 3) r += w[k] * p[0], g += w[k] * p[1], b += w[k] * p[2];
      cache[3 * ix] = r, cache[3 * ix + 1] = g, cache[3 * ix + 2] = b;
    }
    cachedRow = sy;
    return cache.data();
  };
  // Rows resampled across are kept while the output rows still need them.
  std::vector<std::vector<float>> kept;
  std::vector<int> keptRows;
  for (int y = 0; y < height; ++y) {
    const auto iy = static_cast<std::size_t>(y);
    std::fill(sum.begin(), sum.end(), 0.f);
    const float* w = down.weights.data() + down.offset[iy];
    for (int k = 0; k < down.count[iy]; ++k) {
      const int sy = down.first[iy] + k;
      const float* row = nullptr;
      const auto hit = std::find(keptRows.begin(), keptRows.end(), sy);
      if (hit != keptRows.end()) {
        row = kept[static_cast<std::size_t>(hit - keptRows.begin())].data();
      } else {
        row = rowAcross(sy);
        if (keptRows.size() >= 4) {
          keptRows.erase(keptRows.begin());
          kept.erase(kept.begin());
        }
        keptRows.push_back(sy);
        kept.emplace_back(row, row + static_cast<std::size_t>(width) * 3);
      }
      for (std::size_t i = 0; i < sum.size(); ++i) sum[i] += w[k] * row[i];
    }
    for (int c = 0; c < 3; ++c) {
      float* plane = planes + c * area + iy * static_cast<std::size_t>(frameWidth);
      for (int x = 0; x < width; ++x) plane[x] = sum[3 * static_cast<std::size_t>(x) + c];
    }
  }
  // 0..255 to -1..1; the frame beyond the picture, black.
  for (std::size_t i = 0; i < 3 * area; ++i) planes[i] = planes[i] / 127.5f - 1.f;
}

}  // namespace facefinder
