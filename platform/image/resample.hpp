#pragma once
// Resampling a stream of rows to a requested size, a row at a time: along a side that shrinks, a
// triangle filter two output pixels wide (every source pixel counts, so fine detail such as text
// does not alias); along a side that grows, linear interpolation. Not part of the module's
// interface.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/image/image.hpp"

namespace platform::image::detail {

// Receives an image's rows top to bottom as premultiplied ARGB words (see ArgbBitmap).
class ArgbSink {
 public:
  virtual ~ArgbSink() = default;
  // The size of the rows to come, once before the first; false to stop.
  virtual bool start(std::uint32_t width, std::uint32_t height) = 0;
  // One row of the width given to start(); false to stop.
  virtual bool row(const std::uint32_t* words) = 0;
  // A whole image at once, in place of start() and its rows (which the default makes of it), for a
  // sink that can take the rows in another order.
  virtual bool whole(const ArgbBitmap& image);
  // In place of start() and row(), for the passes of an interlaced image: its size, then its pixels
  // in any order, as rows of a regular grid; false (the default) to stop.
  virtual bool startGrid(std::uint32_t, std::uint32_t) { return false; }
  // The pixels (x0 + k * dx, y) for k < count.
  virtual bool gridRow(std::uint32_t, std::uint32_t, std::uint32_t, const std::uint32_t*, std::uint32_t) {
    return false;
  }
};

// The source pixels that make up each output pixel along one side, with their weights.
struct Taps {
  std::vector<std::uint32_t> first;  // per output pixel: its first source pixel
  std::vector<std::uint32_t> count;  // how many follow it
  std::vector<std::uint32_t> offset; // where its weights start in `weights`
  std::vector<float> weights;
  // Per output pixel: the last source pixel it needs.
  std::uint32_t last(std::uint32_t i) const { return first[i] + count[i] - 1; }
};
Taps tapsFor(std::uint32_t from, std::uint32_t to);

// Takes the rows of an image of any size and makes them into one of `width` x `height`. A whole
// image (whole()) is made in bands of output rows side by side, on up to kBandThreads threads.
class Resampler final : public ArgbSink {
 public:
  static constexpr unsigned kBandThreads = 4;
  static constexpr std::uint64_t kGridSumBytes = std::uint64_t{64} << 20;

  Resampler(std::uint32_t width, std::uint32_t height) : width_(width), height_(height) {}

  bool start(std::uint32_t width, std::uint32_t height) override;
  bool row(const std::uint32_t* words) override;
  bool whole(const ArgbBitmap& image) override;
  // Each pixel of a grid row is added, at its share, into every output pixel it falls in, which
  // are all held as sums until finish(): 16 bytes an output pixel. Where that would pass
  // kGridSumBytes, the sums are held for a smaller image of the same shape, which finish() then
  // stretches to the size asked for.
  bool startGrid(std::uint32_t width, std::uint32_t height) override;
  bool gridRow(std::uint32_t y, std::uint32_t x0, std::uint32_t dx, const std::uint32_t* words,
               std::uint32_t count) override;
  // The result, once every row has come; nullopt otherwise.
  std::optional<ArgbBitmap> finish();

 private:
  // The output rows [first, end) in the making, from the source rows they need, in order.
  struct Band {
    std::uint32_t first = 0, end = 0;
    std::uint32_t next = 0;     // the next source row
    std::uint32_t emitted = 0;  // output rows done
    std::vector<float> scaled;  // the row just taken, resampled across
    std::vector<float> rows;    // two rows: accumulators (shrinking) or the last two rows (growing)
  };
  Band bandOf(std::uint32_t first, std::uint32_t end) const;
  // The first source row a band needs, and one past its last.
  std::uint32_t sourceFirst(const Band& band) const { return down_.first[band.first]; }
  std::uint32_t sourceEnd(const Band& band) const { return down_.last(band.end - 1) + 1; }
  void take(Band& band, const std::uint32_t* words);
  void padAcross(std::uint32_t sourceWidth);
  void horizontal(const std::uint32_t* words, float* out) const;
  void emit(Band& band, std::uint32_t y);

  std::uint32_t width_, height_;
  std::uint32_t sourceWidth_ = 0, sourceHeight_ = 0;
  Taps across_, down_;
  std::uint32_t paddedTaps_ = 0;        // across: taps per output pixel, as padded
  std::vector<std::uint32_t> paddedFirst_;
  std::vector<float> paddedWeights_;
  bool shrinking_ = true;  // vertically: rows summed into outputs as they come
  Band all_;               // the band of every output row, for the rows as they come
  std::vector<float> sums_;        // grid rows: every output pixel's sum so far
  std::uint64_t gridPixels_ = 0;   // grid rows: the source pixels taken
  std::unique_ptr<Resampler> smaller_;  // grid rows beyond kGridSumBytes: the image they make first
  ArgbBitmap out_;
};

}  // namespace platform::image::detail
