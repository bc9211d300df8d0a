// Opening an image: where its bytes come from, what format they are, and the helpers every
// format reader shares.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <new>

#include "platform/image/detail.hpp"
#include "platform/image/orientation.hpp"
#include "platform/huge_pages.hpp"

namespace platform::image {

// The resolutions belong to the stored axes, so a swap exchanges side and dpi together. 3000 x
// 2000 pixels at 300 dpi with orientation 6 give a width of 2000 * 72 / 300 = 480 points. Neither
// dpi may be 0; usableDpi() returns only values above it.
double Info::pointWidth() const {
  return swapsAxes() ? pixelHeight * 72.0 / dpiY : pixelWidth * 72.0 / dpiX;
}

double Info::pointHeight() const {
  return swapsAxes() ? pixelWidth * 72.0 / dpiX : pixelHeight * 72.0 / dpiY;
}

std::optional<Bitmap> Image::decodeShown() const {
  std::optional<Bitmap> stored = decode();
  // Orientation 1 returns the decoded bitmap as it is, so the second bitmap is made only when
  // there is something to turn.
  if (!stored || info_.orientation == 1) return stored;
  // orient() runs while `stored` is still held, so this is where memory for two bitmaps is needed;
  // running out counts as a failed decode.
  try {
    return orient(*stored, info_.orientation);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

namespace detail {
namespace {

// Owns the descriptor and closes it on destruction, hence no copies: a second owner would close it
// twice. The size is the one found at opening and is not updated.
class FileSource final : public Source {
 public:
  FileSource(int fd, std::uint64_t size) : fd_(fd) { size_ = size; }
  ~FileSource() override { ::close(fd_); }
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  bool readAt(std::uint64_t offset, void* dst, std::size_t n) const override {
    // Subtracting after the first test cannot wrap, whereas offset + n could. With a size of 10,
    // offset 8 and n 3, 3 > 2 refuses the read; n = 0 at offset 10 succeeds.
    if (offset > size_ || n > size_ - offset) return false;
    auto* out = static_cast<char*>(dst);
    while (n > 0) {
      // pread takes its own offset and leaves the descriptor's position alone, so reads do not
      // depend on one another. It may return fewer bytes than asked for, hence the loop.
      ssize_t got = ::pread(fd_, out, n, static_cast<off_t>(offset));
      if (got < 0 && errno == EINTR) continue;
      // 0 means the file has become shorter than it was at opening. On failure `dst` may already
      // be partly written.
      if (got <= 0) return false;
      out += got;
      offset += static_cast<std::uint64_t>(got);
      n -= static_cast<std::size_t>(got);
    }
    return true;
  }

 private:
  int fd_;
};

template <class Buffer>
class MemorySource final : public Source {
 public:
  // The size is taken from the member, since the parameter has been moved from by then.
  explicit MemorySource(Buffer bytes) : bytes_(std::move(bytes)) { size_ = bytes_.size(); }

  bool readAt(std::uint64_t offset, void* dst, std::size_t n) const override {
    if (offset > size_ || n > size_ - offset) return false;
    if (n > 0) std::memcpy(dst, bytes_.data() + offset, n);
    return true;
  }

 private:
  Buffer bytes_;
};

// `brands` must end with nullptr, and `p` must have four readable bytes.
bool hasBrand(const std::uint8_t* p, const char* const* brands) {
  for (; *brands; ++brands) {
    if (std::memcmp(p, *brands, 4) == 0) return true;
  }
  return false;
}

}  // namespace

std::shared_ptr<const Source> Source::file(const std::filesystem::path& path) {
  // Non-blocking, so that a named pipe does not hold the open up; only regular files are read.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return nullptr;
  struct stat st {};
  // The check is made on the open descriptor, not the path, so the file examined is the one that
  // will be read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  return std::make_shared<FileSource>(fd, static_cast<std::uint64_t>(st.st_size));
}

std::shared_ptr<const Source> Source::memory(Bytes bytes) {
  return std::make_shared<MemorySource<Bytes>>(std::move(bytes));
}

std::shared_ptr<const Source> Source::memory(LargeBuffer<std::uint8_t> bytes) {
  return std::make_shared<MemorySource<LargeBuffer<std::uint8_t>>>(std::move(bytes));
}

// The buffer holds `filled_` bytes of the source starting at `position_`, of which `used_` are
// handed out. A result below `n` means the source ended or a read failed; the two are not told
// apart.
std::size_t SequentialReader::read(std::uint8_t* dst, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    if (used_ == filled_) {
      position_ += filled_;
      used_ = 0;
      const std::uint64_t size = source_->size();
      // The inner min keeps the subtraction from wrapping below 0. With 100 bytes and a buffer of
      // 64, the fills are 64, 36 and then 0.
      filled_ = static_cast<std::size_t>(
          std::min<std::uint64_t>(buffer_.size(), size - std::min(position_, size)));
      if (filled_ == 0 || !source_->readAt(position_, buffer_.data(), filled_)) {
        // With both counters at 0 the position stays put, so a later call tries the same place
        // again.
        filled_ = 0;
        break;
      }
    }
    const std::size_t take = std::min(n - done, filled_ - used_);
    std::memcpy(dst + done, buffer_.data() + used_, take);
    used_ += take;
    done += take;
  }
  return done;
}

bool withinSideLimit(std::uint64_t width, std::uint64_t height) {
  return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide;
}

// The side limit comes first: with sides of at most 2^20 the product is at most 2^40 and cannot
// overflow.
bool withinPixelLimit(std::uint64_t width, std::uint64_t height) {
  return withinSideLimit(width, height) && width * height <= kMaxPixels;
}

double usableDpi(double dpi) {
  if (!std::isfinite(dpi) || dpi <= 0.0) return 72.0;
  // One pixel per metre: what a whole dpi loses when a writer rounds or truncates it to whole
  // pixels per metre (96 dpi is 3779.53; files say 3780 or 3779).
  constexpr double kHair = 0.0254 + 1e-9;
  // Never down to 0 dpi: a file that records less than one dot per inch means it.
  double whole = std::round(dpi);
  return whole >= 1.0 && std::fabs(dpi - whole) <= kHair ? whole : dpi;
}

std::optional<Bitmap> allocateBitmap(std::uint32_t width, std::uint32_t height, int channels,
                                     int bitDepth) {
  if (!withinPixelLimit(width, height) || channels < 1 || channels > 4 ||
      (bitDepth != 8 && bitDepth != 16)) {
    return std::nullopt;
  }
  Bitmap bitmap;
  bitmap.width = width;
  bitmap.height = height;
  bitmap.channels = channels;
  bitmap.bitDepth = bitDepth;
  // Rows have no padding: 1000 pixels of 3 channels at 16 bits take 1000 * 6 = 6000 bytes. The
  // limits checked above keep the whole bitmap within 2^28 * 8 = 2^31 bytes.
  bitmap.stride = std::size_t{width} * static_cast<std::size_t>(channels * bitDepth / 8);
  try {
    platform::reserveOnHugePages(bitmap.pixels, bitmap.stride * height);
    // resize() zero-fills, so pixels a reader never writes are black, or transparent where there
    // is alpha.
    bitmap.pixels.resize(bitmap.stride * height);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  return bitmap;
}

// Works in place, and on bitmaps with alpha only, which is the last channel; `colours` is
// therefore also its index.
void unpremultiply(Bitmap& bitmap) {
  if (bitmap.channels != 2 && bitmap.channels != 4) return;
  const int colours = bitmap.channels - 1;
  const bool wide = bitmap.bitDepth == 16;
  const std::uint32_t full = wide ? 65535 : 255;
  // 16-bit samples are big-endian in the bitmap whatever the machine, so they are put together
  // byte by byte.
  auto get = [wide](const std::uint8_t* p, int i) -> std::uint32_t {
    return wide ? std::uint32_t{p[2 * i]} << 8 | p[2 * i + 1] : p[i];
  };
  auto set = [wide](std::uint8_t* p, int i, std::uint32_t v) {
    if (wide) {
      p[2 * i] = static_cast<std::uint8_t>(v >> 8);
      p[2 * i + 1] = static_cast<std::uint8_t>(v);
    } else {
      p[i] = static_cast<std::uint8_t>(v);
    }
  };
  const std::size_t pixelBytes = static_cast<std::size_t>(bitmap.channels) * (wide ? 2 : 1);
  for (std::uint32_t y = 0; y < bitmap.height; ++y) {
    std::uint8_t* p = bitmap.pixels.data() + y * bitmap.stride;
    for (std::uint32_t x = 0; x < bitmap.width; ++x, p += pixelBytes) {
      const std::uint32_t a = get(p, colours);
      // Alpha 0 would divide by zero, and full alpha would change nothing.
      if (a == 0 || a == full) continue;
      for (int c = 0; c < colours; ++c) {
        // Adding a / 2 rounds to nearest: at 8 bits, colour 64 with alpha 128 gives (16320 + 64) /
        // 128 = 128. A colour above its alpha, such as 200 with alpha 100, comes to 510 and is
        // clamped to 255.
        const std::uint64_t v = (std::uint64_t{get(p, c)} * full + a / 2) / a;
        set(p, c, static_cast<std::uint32_t>(std::min<std::uint64_t>(v, full)));
      }
    }
  }
}

// Each test checks `n` before touching the bytes, so a short head simply fails to match the longer
// signatures.
std::optional<Format> sniff(const std::uint8_t* h, std::size_t n) {
  static const std::uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (n >= 8 && std::memcmp(h, kPng, 8) == 0) return Format::Png;
  if (n >= 3 && h[0] == 0xff && h[1] == 0xd8 && h[2] == 0xff) return Format::Jpeg;
  if (n >= 12 && std::memcmp(h, "RIFF", 4) == 0 && std::memcmp(h + 8, "WEBP", 4) == 0) {
    return Format::Webp;
  }
  if (n >= 6 && (std::memcmp(h, "GIF87a", 6) == 0 || std::memcmp(h, "GIF89a", 6) == 0)) {
    return Format::Gif;
  }
  // II and MM give the byte order, little or big endian; `*` (42) marks classic TIFF and `+` (43)
  // BigTIFF.
  if (n >= 4 && (std::memcmp(h, "II*\0", 4) == 0 || std::memcmp(h, "MM\0*", 4) == 0 ||
                 std::memcmp(h, "II+\0", 4) == 0 || std::memcmp(h, "MM\0+", 4) == 0)) {
    return Format::Tiff;
  }
  // An ISO media file starts with a box: size at 0, type at 4, major brand at 8, minor version at
  // 12, compatible brands from 16.
  if (n >= 16 && std::memcmp(h + 4, "ftyp", 4) == 0) {
    static const char* const kHeic[] = {"heic", "heix", "heim", "heis", "hevc", "hevx", nullptr};
    static const char* const kGeneric[] = {"mif1", "msf1", nullptr};
    if (hasBrand(h + 8, kHeic)) return Format::Heic;
    // A generic major brand: HEIC when a compatible brand says so.
    std::uint32_t boxSize = be32(h);
    if (hasBrand(h + 8, kGeneric)) {
      // Bounded by both the box and the bytes at hand: a box of 24 bytes has brands at 16 and 20,
      // and a head of 64 bytes shows at most 12.
      for (std::size_t at = 16; at + 4 <= boxSize && at + 4 <= n; at += 4) {
        if (hasBrand(h + at, kHeic)) return Format::Heic;
      }
    }
  }
  return std::nullopt;
}

namespace {

// The common end of open() and both fromBytes(). A null source, from a file that could not be
// opened, is passed on as nullptr, as are an unknown format and a lack of memory in the format's
// reader.
std::unique_ptr<Image> openSource(std::shared_ptr<const Source> source) {
  if (!source) return nullptr;
  std::uint8_t head[64] = {};
  // readAt() refuses a range past the end, so a file shorter than the head is asked for exactly
  // its size.
  std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(source->size(), sizeof head));
  if (n == 0 || !source->readAt(0, head, n)) return nullptr;
  std::optional<Format> format = sniff(head, n);
  if (!format) return nullptr;
  try {
    switch (*format) {
      case Format::Png:
        return openPng(std::move(source));
      case Format::Jpeg:
        return openJpeg(std::move(source));
      case Format::Webp:
        return openWebp(std::move(source));
      case Format::Gif:
        return openGif(std::move(source));
      case Format::Tiff:
        return openTiff(std::move(source));
      case Format::Heic:
        return openHeic(std::move(source));
    }
  } catch (const std::bad_alloc&) {
  }
  return nullptr;
}

}  // namespace
}  // namespace detail

std::unique_ptr<Image> Image::open(const std::filesystem::path& path) {
  return detail::openSource(detail::Source::file(path));
}

std::unique_ptr<Image> Image::fromBytes(std::vector<std::uint8_t> bytes) {
  return detail::openSource(detail::Source::memory(std::move(bytes)));
}

std::unique_ptr<Image> Image::fromBytes(LargeBuffer<std::uint8_t> bytes) {
  return detail::openSource(detail::Source::memory(std::move(bytes)));
}

}  // namespace platform::image
