#include "platform/image/resample.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace platform::image::detail {

Taps tapsFor(std::uint32_t from, std::uint32_t to) {
  Taps taps;
  taps.first.resize(to);
  taps.count.resize(to);
  taps.offset.resize(to);
  const std::uint64_t n = from, m = to;
  for (std::uint64_t i = 0; i < m; ++i) {
    taps.offset[i] = static_cast<std::uint32_t>(taps.weights.size());
    if (m <= n) {
      // A triangle as wide as two output pixels around the output pixel's centre, in source
      // pixels: every source pixel counts, and fine detail (one-pixel stripes, text) shrinks to
      // its average instead of beating against the output grid as a plain box average does.
      const double scale = static_cast<double>(n) / static_cast<double>(m);
      const double centre = (static_cast<double>(i) + 0.5) * scale;
      const auto j0 = static_cast<std::uint64_t>(std::max(0.0, std::floor(centre - scale - 0.5) + 1));
      const auto j1 = std::min(n, static_cast<std::uint64_t>(std::ceil(centre + scale - 0.5)));
      double total = 0;
      std::vector<double> shares;
      for (std::uint64_t j = j0; j < j1; ++j) {
        const double share = 1.0 - std::fabs(static_cast<double>(j) + 0.5 - centre) / scale;
        shares.push_back(std::max(0.0, share));
        total += shares.back();
      }
      taps.first[i] = static_cast<std::uint32_t>(j0);
      taps.count[i] = static_cast<std::uint32_t>(j1 - j0);
      for (double share : shares) taps.weights.push_back(static_cast<float>(share / total));
    } else {
      // The centre of output pixel i, in source pixels, between its two nearest source centres.
      const double centre = (static_cast<double>(i) + 0.5) * static_cast<double>(n) / static_cast<double>(m) - 0.5;
      double j0 = std::floor(centre);
      double f = centre - j0;
      if (j0 < 0) j0 = 0, f = 0;
      if (j0 >= static_cast<double>(n - 1)) j0 = static_cast<double>(n - 1), f = 0;
      taps.first[i] = static_cast<std::uint32_t>(j0);
      taps.count[i] = f > 0 ? 2 : 1;
      taps.weights.push_back(static_cast<float>(1.0 - f));
      if (f > 0) taps.weights.push_back(static_cast<float>(f));
    }
  }
  return taps;
}

bool Resampler::start(std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0 || width_ == 0 || height_ == 0) return false;
  try {
    out_.width = width_;
    out_.height = height_;
    out_.pixels.resize(std::size_t{width_} * height_);
    sourceHeight_ = height;
    across_ = tapsFor(width, width_);
    down_ = tapsFor(height, height_);
    shrinking_ = height_ <= height;
    scaled_.assign(std::size_t{width_} * 4, 0.0f);
    rows_.assign(std::size_t{width_} * 8, 0.0f);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void Resampler::horizontal(const std::uint32_t* words, float* out) const {
  const float* weights = across_.weights.data();
  for (std::uint32_t x = 0; x < width_; ++x) {
    const std::uint32_t* in = words + across_.first[x];
    const float* w = weights + across_.offset[x];
    float c0 = 0, c1 = 0, c2 = 0, c3 = 0;
    for (std::uint32_t k = 0, count = across_.count[x]; k < count; ++k) {
      const std::uint32_t p = in[k];
      c0 += w[k] * static_cast<float>(p & 0xFF);
      c1 += w[k] * static_cast<float>((p >> 8) & 0xFF);
      c2 += w[k] * static_cast<float>((p >> 16) & 0xFF);
      c3 += w[k] * static_cast<float>(p >> 24);
    }
    out[4 * x] = c0;
    out[4 * x + 1] = c1;
    out[4 * x + 2] = c2;
    out[4 * x + 3] = c3;
  }
}

namespace {

std::uint32_t toWord(const float* c) {
  auto level = [](float v, std::uint32_t most) {
    const float rounded = v + 0.5f;
    return rounded <= 0 ? 0u : std::min(static_cast<std::uint32_t>(rounded), most);
  };
  const std::uint32_t a = level(c[3], 255);
  // Premultiplied: no colour above its alpha, whatever the rounding did.
  return a << 24 | level(c[2], a) << 16 | level(c[1], a) << 8 | level(c[0], a);
}

}  // namespace

void Resampler::emit(std::uint32_t y) {
  std::uint32_t* out = out_.pixels.data() + std::size_t{y} * width_;
  const float* w = down_.weights.data() + down_.offset[y];
  const std::size_t span = std::size_t{width_} * 4;
  if (shrinking_) {
    float* sum = rows_.data() + (y % 2) * span;
    for (std::uint32_t x = 0; x < width_; ++x) out[x] = toWord(sum + 4 * x);
    std::fill(sum, sum + span, 0.0f);
    return;
  }
  // Growing: one or two of the last two rows.
  const std::uint32_t first = down_.first[y];
  const float* a = rows_.data() + (first % 2) * span;
  if (down_.count[y] == 1) {
    for (std::uint32_t x = 0; x < width_; ++x) out[x] = toWord(a + 4 * x);
    return;
  }
  const float* b = rows_.data() + ((first + 1) % 2) * span;
  float mixed[4];
  for (std::uint32_t x = 0; x < width_; ++x) {
    for (int c = 0; c < 4; ++c) mixed[c] = w[0] * a[4 * x + c] + w[1] * b[4 * x + c];
    out[x] = toWord(mixed);
  }
}

bool Resampler::row(const std::uint32_t* words) {
  if (next_ >= sourceHeight_) return false;
  const std::uint32_t r = next_++;
  const std::size_t span = std::size_t{width_} * 4;
  if (shrinking_) {
    horizontal(words, scaled_.data());
    // The output rows this source row falls in: two at most, as no output row is thinner.
    for (std::uint32_t y = emitted_; y < height_ && down_.first[y] <= r; ++y) {
      if (down_.last(y) < r) continue;
      const float weight = down_.weights[down_.offset[y] + (r - down_.first[y])];
      float* sum = rows_.data() + (y % 2) * span;
      for (std::size_t i = 0; i < span; ++i) sum[i] += weight * scaled_[i];
    }
  } else {
    horizontal(words, rows_.data() + (r % 2) * span);
  }
  while (emitted_ < height_ && down_.last(emitted_) <= r) emit(emitted_++);
  return true;
}

std::optional<ArgbBitmap> Resampler::finish() {
  if (emitted_ != height_ || next_ != sourceHeight_) return std::nullopt;
  return std::move(out_);
}

}  // namespace platform::image::detail
