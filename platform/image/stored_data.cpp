// Proving PNG and JPEG data as stored whole: a PNG's zlib stream inflated once (libdeflate in one
// pass where the rows fit in memory, zlib piece by piece where they do not), a JPEG's segments
// walked to its end.

#include "platform/image/stored_data.hpp"

#include "platform/image/png_rows.hpp"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace platform::image {

// zlib piece by piece, one row at a time.
struct PngRows::Stream {
  z_stream z{};
  const std::uint8_t* input;
  std::size_t inputLeft;
  std::vector<std::uint8_t> row;
  bool ended = false;  // the stream's end (and checksum) was reached
  bool failed = false;

  Stream(const PngData& png, std::size_t rowBytes)
      : input(png.idat.data()), inputLeft(png.idat.size()), row(rowBytes) {
    if (inflateInit(&z) != Z_OK) throw std::bad_alloc();
  }
  ~Stream() { inflateEnd(&z); }

  // Inflates into out[0..n); the number of bytes made, less than n when the stream ends or fails.
  std::size_t fill(std::uint8_t* out, std::size_t n) {
    z.next_out = out;
    z.avail_out = static_cast<uInt>(n);
    while (z.avail_out > 0 && !ended && !failed) {
      if (z.avail_in == 0 && inputLeft > 0) {
        const std::size_t step = std::min<std::size_t>(inputLeft, 1u << 30);
        z.next_in = const_cast<Bytef*>(input);
        z.avail_in = static_cast<uInt>(step);
        input += step;
        inputLeft -= step;
      }
      const int rc = inflate(&z, Z_NO_FLUSH);
      if (rc == Z_STREAM_END) {
        ended = true;
      } else if (rc != Z_OK) {
        failed = true;  // damaged, or (Z_BUF_ERROR) cut short
      }
    }
    return n - z.avail_out;
  }
};

PngRows::PngRows(const PngData& png, std::uint32_t width, std::uint32_t height, Scratch& room,
                 std::uint64_t wholeAtMost)
    : height_(height), available_(height) {
  const int channels = png.samplesPerPixel();
  const std::uint64_t bits = std::uint64_t{width} * static_cast<unsigned>(channels) * png.bitDepth;
  rowBytes_ = static_cast<std::size_t>((bits + 7) / 8 + 1);
  const std::uint64_t expected = std::uint64_t{rowBytes_} * height;
  if (channels == 0 || width == 0 || height == 0) {
    available_ = 0;
    rowBytes_ = 1;
    return;
  }
  if (expected <= wholeAtMost) {
    std::uint8_t* out = room.room(static_cast<std::size_t>(expected));
    std::size_t produced = 0;
    switch (libdeflate_zlib_decompress(detail::decompressor(), png.idat.data(), png.idat.size(), out,
                                       static_cast<std::size_t>(expected), &produced)) {
      case LIBDEFLATE_SUCCESS:
        // Rows beyond what the stream holds are missing: next() stops there.
        whole_ = out;
        available_ = static_cast<std::uint32_t>(produced / rowBytes_);
        wholeEndsExactly_ = produced == expected;
        return;
      case LIBDEFLATE_INSUFFICIENT_SPACE:
        break;  // more data than rows: read piece by piece to see how the stream ends
      default:
        available_ = 0;  // damaged
        return;
    }
  }
  stream_ = std::make_unique<Stream>(png, rowBytes_);
}

PngRows::~PngRows() = default;

const std::uint8_t* PngRows::next() {
  if (given_ >= available_) return nullptr;
  const std::uint8_t* row;
  if (stream_) {
    if (stream_->fill(stream_->row.data(), rowBytes_) != rowBytes_) {
      available_ = given_;
      return nullptr;
    }
    row = stream_->row.data();
  } else {
    row = whole_ + std::size_t{given_} * rowBytes_;
  }
  if (row[0] > 4) {
    available_ = given_;
    return nullptr;
  }
  ++given_;
  return row;
}

bool PngRows::finish(bool moreAllowed) {
  if (given_ != height_ || height_ == 0) return false;
  if (!stream_) return wholeEndsExactly_;
  // Whatever follows the last row, up to the stream's end.
  std::uint8_t rest[4096];
  bool more = false;
  while (!stream_->ended && !stream_->failed) more |= stream_->fill(rest, sizeof rest) > 0;
  return stream_->ended && (moreAllowed || !more);
}

bool pngDataWhole(const PngData& png, std::uint32_t width, std::uint32_t height, Scratch& room) {
  PngRows rows(png, width, height, room);
  for (std::uint32_t y = 0; y < height; ++y) {
    if (!rows.next()) return false;
  }
  return rows.finish(true);
}

bool jpegSegmentsWhole(std::span<const std::uint8_t> bytes, int* precision) {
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

}  // namespace platform::image
