#pragma once
// PNG and JPEG data as stored, proven whole before a writer embeds it as it is: a damaged or
// truncated file must be refused even though its data is never decoded to pixels.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "platform/image/image.hpp"
#include "platform/scratch.hpp"

namespace platform::image {

// The rows of a non-interlaced PNG's image data, inflated but still filtered, one at a time: each
// is its filter-type byte and then its bytes. The stream is inflated whole into `room` in one
// pass where its rows take at most `wholeAtMost` bytes, and piece by piece otherwise, so that a
// very large image never needs its inflated data at once.
class PngRows {
 public:
  static constexpr std::uint64_t kWholeAtMost = std::uint64_t{256} << 20;

  // `png` and `room` must outlive the reader; `width` x `height` is the size the header declares.
  PngRows(const PngData& png, std::uint32_t width, std::uint32_t height, Scratch& room,
          std::uint64_t wholeAtMost = kWholeAtMost);
  ~PngRows();
  PngRows(const PngRows&) = delete;
  PngRows& operator=(const PngRows&) = delete;

  // Bytes of a row, its filter-type byte included.
  std::size_t rowBytes() const { return rowBytes_; }
  // The next row; nullptr when the data ends early or is damaged, or when a row's filter type is
  // not one of PNG's five. A row stays valid until the next call.
  const std::uint8_t* next();
  // After the last row: whether the zlib stream ends there whole (checksum included), or, with
  // `moreAllowed`, at least holds every row and is not damaged up to them.
  bool finish(bool moreAllowed);

 private:
  struct Stream;
  std::uint32_t height_;
  std::uint32_t available_ = 0;          // rows there to give
  std::size_t rowBytes_;
  std::uint32_t given_ = 0;
  const std::uint8_t* whole_ = nullptr;  // every row, inflated at once
  bool wholeEndsExactly_ = false;
  std::unique_ptr<Stream> stream_;       // otherwise
};

// Whether a non-interlaced PNG's image data is whole: every row there with a known filter type and
// the zlib stream undamaged up to them (more data after the last row is tolerated, as decoders do).
bool pngDataWhole(const PngData& png, std::uint32_t width, std::uint32_t height, Scratch& room);

// Whether a JPEG's segments run whole from its start to its end-of-image marker, with a frame
// before the first scan; `precision` gets the frame's sample precision. The entropy-coded data
// itself is checked by Image::jpegDataWhole().
bool jpegSegmentsWhole(std::span<const std::uint8_t> bytes, int* precision);

}  // namespace platform::image
