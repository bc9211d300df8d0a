#include "platform/image/resample.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <new>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform::image::detail {

namespace {

// The four channels of a pixel side by side, so that each step of the filter is one vector
// operation (GCC's and clang's vector extension: SSE on x86-64, NEON on ARM, plain code elsewhere).
using Channels = float __attribute__((vector_size(16)));

#if defined(__SSE2__)
Channels channelsOf(std::uint32_t p) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i bytes = _mm_cvtsi32_si128(static_cast<int>(p));
  return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, zero), zero));
}

// Rounded to the nearest level, none below 0 or above 255, and (premultiplied) no colour above
// its alpha, whatever the rounding did.
std::uint32_t toWord(Channels c) {
  const __m128 levels = _mm_cvtepi32_ps(_mm_cvttps_epi32(
      _mm_min_ps(_mm_max_ps(c + 0.5f, _mm_setzero_ps()), _mm_set1_ps(255.0f))));
  const __m128 capped = _mm_min_ps(levels, _mm_shuffle_ps(levels, levels, _MM_SHUFFLE(3, 3, 3, 3)));
  const __m128i words = _mm_cvttps_epi32(capped);
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(words, words), words)));
}
#else
Channels channelsOf(std::uint32_t p) {
  return Channels{static_cast<float>(p & 0xFF), static_cast<float>((p >> 8) & 0xFF),
                  static_cast<float>((p >> 16) & 0xFF), static_cast<float>(p >> 24)};
}

std::uint32_t toWord(Channels c) {
  auto level = [](float v, std::uint32_t most) {
    const float rounded = v + 0.5f;
    return rounded <= 0 ? 0u : std::min(static_cast<std::uint32_t>(rounded), most);
  };
  const std::uint32_t a = level(c[3], 255);
  return a << 24 | level(c[2], a) << 16 | level(c[1], a) << 8 | level(c[0], a);
}
#endif

Channels load(const float* c) {
  Channels v;
  std::memcpy(&v, c, sizeof v);
  return v;
}

void store(float* c, Channels v) { std::memcpy(c, &v, sizeof v); }

}  // namespace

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

bool ArgbSink::whole(const ArgbBitmap& image) {
  if (!start(image.width, image.height)) return false;
  for (std::uint32_t y = 0; y < image.height; ++y) {
    if (!row(image.pixels.data() + std::size_t{y} * image.width)) return false;
  }
  return true;
}

Resampler::Band Resampler::bandOf(std::uint32_t first, std::uint32_t end) const {
  Band band;
  band.first = band.emitted = first;
  band.end = end;
  band.next = down_.first[first];
  band.scaled.assign(std::size_t{width_} * 4, 0.0f);
  band.rows.assign(std::size_t{width_} * 8, 0.0f);
  return band;
}

// The same taps across, each output pixel given as many as the one with most: zero weights after
// its own (or before them, near the right edge), so that one loop of a fixed length serves all.
void Resampler::padAcross(std::uint32_t sourceWidth) {
  paddedTaps_ = *std::max_element(across_.count.begin(), across_.count.end());
  paddedFirst_.resize(width_);
  paddedWeights_.assign(std::size_t{width_} * paddedTaps_, 0.0f);
  for (std::uint32_t x = 0; x < width_; ++x) {
    const std::uint32_t first = std::min(across_.first[x], sourceWidth - paddedTaps_);
    paddedFirst_[x] = first;
    float* w = paddedWeights_.data() + std::size_t{x} * paddedTaps_ + (across_.first[x] - first);
    std::copy_n(across_.weights.data() + across_.offset[x], across_.count[x], w);
  }
}

bool Resampler::start(std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0 || width_ == 0 || height_ == 0) return false;
  try {
    out_.width = width_;
    out_.height = height_;
    out_.pixels.resize(std::size_t{width_} * height_);
    sourceWidth_ = width;
    sourceHeight_ = height;
    across_ = tapsFor(width, width_);
    padAcross(width);
    down_ = tapsFor(height, height_);
    shrinking_ = height_ <= height;
    all_ = bandOf(0, height_);
    all_.next = 0;
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

namespace {

// Every output pixel with the same number of taps, `taps` (K when known when compiled).
template <std::uint32_t K>
void across(const std::uint32_t* words, float* out, std::uint32_t width, const std::uint32_t* first,
            const float* weights, std::uint32_t taps) {
  const std::uint32_t count = K ? K : taps;
  for (std::uint32_t x = 0; x < width; ++x, weights += count) {
    const std::uint32_t* in = words + first[x];
    Channels sum{};
    for (std::uint32_t k = 0; k < count; ++k) sum += weights[k] * channelsOf(in[k]);
    store(out + 4 * x, sum);
  }
}

}  // namespace

void Resampler::horizontal(const std::uint32_t* words, float* out) const {
  const std::uint32_t* first = paddedFirst_.data();
  const float* weights = paddedWeights_.data();
  switch (paddedTaps_) {
    case 2:
      return across<2>(words, out, width_, first, weights, 2);
    case 3:
      return across<3>(words, out, width_, first, weights, 3);
    case 4:
      return across<4>(words, out, width_, first, weights, 4);
    default:
      return across<0>(words, out, width_, first, weights, paddedTaps_);
  }
}

void Resampler::emit(Band& band, std::uint32_t y) {
  std::uint32_t* out = out_.pixels.data() + std::size_t{y} * width_;
  const float* w = down_.weights.data() + down_.offset[y];
  const std::size_t span = std::size_t{width_} * 4;
  if (shrinking_) {
    float* sum = band.rows.data() + (y % 2) * span;
    for (std::uint32_t x = 0; x < width_; ++x) out[x] = toWord(load(sum + 4 * x));
    std::fill(sum, sum + span, 0.0f);
    return;
  }
  // Growing: one or two of the last two rows.
  const std::uint32_t first = down_.first[y];
  const float* a = band.rows.data() + (first % 2) * span;
  if (down_.count[y] == 1) {
    for (std::uint32_t x = 0; x < width_; ++x) out[x] = toWord(load(a + 4 * x));
    return;
  }
  const float* b = band.rows.data() + ((first + 1) % 2) * span;
  for (std::uint32_t x = 0; x < width_; ++x) out[x] = toWord(w[0] * load(a + 4 * x) + w[1] * load(b + 4 * x));
}

void Resampler::take(Band& band, const std::uint32_t* words) {
  const std::uint32_t r = band.next++;
  const std::size_t span = std::size_t{width_} * 4;
  if (shrinking_) {
    horizontal(words, band.scaled.data());
    // The output rows this source row falls in: two at most, as no output row is thinner.
    for (std::uint32_t y = band.emitted; y < band.end && down_.first[y] <= r; ++y) {
      if (down_.last(y) < r) continue;
      const float weight = down_.weights[down_.offset[y] + (r - down_.first[y])];
      float* sum = band.rows.data() + (y % 2) * span;
      for (std::size_t i = 0; i < span; ++i) sum[i] += weight * band.scaled[i];
    }
  } else {
    horizontal(words, band.rows.data() + (r % 2) * span);
  }
  while (band.emitted < band.end && down_.last(band.emitted) <= r) emit(band, band.emitted++);
}

bool Resampler::row(const std::uint32_t* words) {
  if (all_.next >= sourceHeight_) return false;
  take(all_, words);
  return true;
}

bool Resampler::whole(const ArgbBitmap& image) {
  if (!start(image.width, image.height)) return false;
  // Bands of at least 64 output rows; the last one made on this thread.
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const std::uint32_t count = std::max<std::uint32_t>(
      1, std::min<std::uint32_t>({kBandThreads, cores, height_ / 64}));
  std::vector<Band> bands;
  std::vector<std::thread> threads;
  try {
    threads.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
      bands.push_back(bandOf(static_cast<std::uint32_t>(std::uint64_t{height_} * i / count),
                             static_cast<std::uint32_t>(std::uint64_t{height_} * (i + 1) / count)));
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  auto make = [this, &image](Band& band) {
    for (std::uint32_t r = sourceFirst(band), end = sourceEnd(band); r < end; ++r) {
      take(band, image.pixels.data() + std::size_t{r} * image.width);
    }
  };
  std::size_t here = 0;  // the bands from here on are made on this thread
  for (; here + 1 < bands.size(); ++here) {
    try {
      threads.emplace_back(make, std::ref(bands[here]));
    } catch (const std::exception&) {  // no thread to be had: the rest made here
      break;
    }
  }
  for (std::size_t i = here; i < bands.size(); ++i) make(bands[i]);
  for (std::thread& thread : threads) thread.join();
  all_.next = sourceHeight_;
  all_.emitted = height_;
  return true;
}

bool Resampler::startGrid(std::uint32_t width, std::uint32_t height) {
  const double sumBytes = 16.0 * width_ * height_;
  if (sumBytes > static_cast<double>(kGridSumBytes)) {
    const double scale = std::sqrt(static_cast<double>(kGridSumBytes) / sumBytes);
    auto side = [scale](std::uint32_t n) {
      return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(n * scale));
    };
    smaller_ = std::make_unique<Resampler>(side(width_), side(height_));
    return smaller_->startGrid(width, height);
  }
  if (!start(width, height)) return false;
  try {
    sums_.assign(std::size_t{width_} * height_ * 4, 0.0f);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool Resampler::gridRow(std::uint32_t y, std::uint32_t x0, std::uint32_t dx, const std::uint32_t* words,
                        std::uint32_t count) {
  if (smaller_) return smaller_->gridRow(y, x0, dx, words, count);
  if (sums_.empty() || y >= sourceHeight_ || dx == 0 || count == 0 ||
      x0 + std::uint64_t{count - 1} * dx >= sourceWidth_) {
    return false;
  }
  // Across: each output pixel's taps that fall on the grid's columns.
  float* scaled = all_.scaled.data();
  const float* weights = across_.weights.data();
  for (std::uint32_t x = 0; x < width_; ++x) {
    const std::uint32_t first = across_.first[x], end = first + across_.count[x];
    const float* w = weights + across_.offset[x] - first;
    std::uint32_t j = first <= x0 ? x0 : x0 + (first - x0 + dx - 1) / dx * dx;
    Channels sum{};
    for (; j < end; j += dx) sum += w[j] * channelsOf(words[(j - x0) / dx]);
    store(scaled + 4 * x, sum);
  }
  // Down: the output rows this source row falls in (their sources run in order).
  std::uint32_t lo = 0, hi = height_;
  while (lo < hi) {  // the first output row whose last source row is y or later
    const std::uint32_t mid = lo + (hi - lo) / 2;
    if (down_.last(mid) < y) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  const std::size_t span = std::size_t{width_} * 4;
  for (std::uint32_t o = lo; o < height_ && down_.first[o] <= y; ++o) {
    const float weight = down_.weights[down_.offset[o] + (y - down_.first[o])];
    float* sum = sums_.data() + o * span;
    for (std::size_t i = 0; i < span; ++i) sum[i] += weight * scaled[i];
  }
  gridPixels_ += count;
  return true;
}

std::optional<ArgbBitmap> Resampler::finish() {
  if (smaller_) {
    std::optional<ArgbBitmap> small = smaller_->finish();
    smaller_.reset();
    if (!small) return std::nullopt;
    Resampler stretch(width_, height_);
    if (!stretch.whole(*small)) return std::nullopt;
    small.reset();
    return stretch.finish();
  }
  if (!sums_.empty()) {
    if (gridPixels_ != std::uint64_t{sourceWidth_} * sourceHeight_) return std::nullopt;
    for (std::size_t i = 0, n = std::size_t{width_} * height_; i < n; ++i) out_.pixels[i] = toWord(load(sums_.data() + 4 * i));
    sums_ = {};
    return std::move(out_);
  }
  if (all_.emitted != height_ || all_.next != sourceHeight_) return std::nullopt;
  return std::move(out_);
}

}  // namespace platform::image::detail
