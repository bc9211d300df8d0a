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
  if (bytes == 1 && !b.cmyk && (channels == 1 || channels == 3)) {
    out.channels = channels;
    out.stride = b.stride;
    out.data = b.pixels.data();
    return out;
  }
  out.channels = channels <= 2 ? 1 : 3;
  out.stride = static_cast<std::size_t>(out.width) * out.channels;
  out.owned.resize(out.stride * out.height);
  for (int y = 0; y < out.height; ++y) {
    const std::uint8_t* row = b.pixels.data() + static_cast<std::size_t>(y) * b.stride;
    std::uint8_t* to = out.owned.data() + static_cast<std::size_t>(y) * out.stride;
    for (int x = 0; x < out.width; ++x) {
      std::uint8_t s[4];
      for (int c = 0; c < channels; ++c) {
        const std::uint8_t* at = row + (static_cast<std::size_t>(x) * channels + c) * bytes;
        // Big-endian 16-bit samples, rounded to 8 bits.
        s[c] = bytes == 1 ? at[0]
                          : static_cast<std::uint8_t>((((at[0] << 8) | at[1]) * 255 + 32767) / 65535);
      }
      if (b.cmyk) {
        const int white = 255 - s[3];
        for (int c = 0; c < 3; ++c)
          to[3 * x + c] = static_cast<std::uint8_t>((255 - s[c]) * white / 255);
      } else if (out.channels == 3) {
        to[3 * x] = s[0], to[3 * x + 1] = s[1], to[3 * x + 2] = s[2];
      } else {
        to[x] = s[0];
      }
    }
  }
  out.data = out.owned.data();
  return out;
}

RgbImage toGrey(const RgbImage& rgb) {
  RgbImage grey;
  grey.width = rgb.width;
  grey.height = rgb.height;
  grey.channels = 1;
  if (rgb.channels == 1) {
    grey.stride = rgb.stride;
    grey.data = rgb.data;
    return grey;
  }
  grey.stride = static_cast<std::size_t>(rgb.width);
  grey.owned.resize(grey.stride * rgb.height);
  for (int y = 0; y < rgb.height; ++y) {
    const std::uint8_t* p = rgb.data + static_cast<std::size_t>(y) * rgb.stride;
    std::uint8_t* to = grey.owned.data() + static_cast<std::size_t>(y) * grey.stride;
    for (int x = 0; x < rgb.width; ++x, p += 3)
      to[x] = static_cast<std::uint8_t>((p[0] * 4899 + p[1] * 9617 + p[2] * 1868 + 8192) >> 14);
  }
  grey.data = grey.owned.data();
  return grey;
}

namespace {

// A frame of at least twice this many rows is sampled by two threads (the inference library's),
// half of its rows each.
constexpr int kRowsPerBand = 64;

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
      double at = origin + (i + 0.5) / scale - 0.5;
      // Within the image's outer half pixel: its edge pixel, not a blend with the black beyond.
      if (at < 0 && at >= -0.5) at = 0;
      if (at > size - 1 && at <= size - 0.5) at = size - 1;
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
  width = std::max(0, std::min(width, frameWidth));
  height = std::max(0, std::min(height, frameHeight));
  const Taps across = tapsFor(left, scaleX, width, rgb.width);
  const Taps down = tapsFor(top, scaleY, height, rgb.height);
  const std::size_t rowFloats = static_cast<std::size_t>(width) * 3;
  // Source rows resampled across, each once: rows are read in order, so a ring as deep as the
  // most rows one output row takes keeps every row while it is still needed.
  int depth = 1;
  for (const int c : down.count) depth = std::max(depth, c);
  const int step = rgb.channels;
  const int green = step == 3 ? 1 : 0, blue = step == 3 ? 2 : 0;
  // The frame in bands of rows, one per thread (each output row is made the same way in any
  // band), each band with its own ring; their memory taken before the threads start.
  const int bands = frameHeight >= 2 * kRowsPerBand ? 2 : 1;
  struct Band {
    std::vector<float> ring, sum;
    std::vector<int> ringRow;
  };
  std::vector<Band> work(static_cast<std::size_t>(bands));
  for (Band& b : work) {
    b.ring.resize(static_cast<std::size_t>(depth) * rowFloats);
    b.sum.resize(rowFloats);
    b.ringRow.assign(static_cast<std::size_t>(depth), -1);
  }
  const auto sampleRows = [&](Band& b, int fromRow, int toRow) {
    auto rowAcross = [&](int sy) -> const float* {
      float* out = b.ring.data() + static_cast<std::size_t>(sy % depth) * rowFloats;
      if (b.ringRow[static_cast<std::size_t>(sy % depth)] == sy) return out;
      const std::uint8_t* src = rgb.data + static_cast<std::size_t>(sy) * rgb.stride;
      for (int x = 0; x < width; ++x) {
        const auto ix = static_cast<std::size_t>(x);
        const float* w = across.weights.data() + across.offset[ix];
        const std::uint8_t* p = src + static_cast<std::size_t>(across.first[ix]) * step;
        float r = 0, g = 0, bl = 0;
        for (int k = 0; k < across.count[ix]; ++k, p += step)
          r += w[k] * p[0], g += w[k] * p[green], bl += w[k] * p[blue];
        out[3 * ix] = r, out[3 * ix + 1] = g, out[3 * ix + 2] = bl;
      }
      b.ringRow[static_cast<std::size_t>(sy % depth)] = sy;
      return out;
    };
    // 0..255 to -1..1; the frame beyond the picture, black.
    std::vector<float>& sum = b.sum;
    for (int y = fromRow; y < toRow; ++y) {
      float* rows[3];
      for (int c = 0; c < 3; ++c)
        rows[c] = planes + c * area + static_cast<std::size_t>(y) * frameWidth;
      int done = 0;
      if (y < height) {
        const auto iy = static_cast<std::size_t>(y);
        std::fill(sum.begin(), sum.end(), 0.f);
        const float* w = down.weights.data() + down.offset[iy];
        for (int k = 0; k < down.count[iy]; ++k) {
          const float* row = rowAcross(down.first[iy] + k);
          for (std::size_t i = 0; i < rowFloats; ++i) sum[i] += w[k] * row[i];
        }
        for (int x = 0; x < width; ++x)
          for (int c = 0; c < 3; ++c)
            rows[c][x] = sum[3 * static_cast<std::size_t>(x) + c] / 127.5f - 1.f;
        done = width;
      }
      for (int c = 0; c < 3; ++c) std::fill(rows[c] + done, rows[c] + frameWidth, -1.f);
    }
  };
#pragma omp parallel for num_threads(bands) schedule(static, 1)
  for (int band = 0; band < bands; ++band)
    sampleRows(work[static_cast<std::size_t>(band)], frameHeight * band / bands,
               frameHeight * (band + 1) / bands);
}

}  // namespace facefinder
