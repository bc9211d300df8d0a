#pragma once
// Pieces the format readers share. Not part of the module's interface.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "platform/image/image.hpp"

namespace platform::image::detail {

using Bytes = std::vector<std::uint8_t>;

// Where an image's bytes come from: a regular file kept open, or a buffer.
class Source {
 public:
  static std::shared_ptr<const Source> file(const std::filesystem::path& path);
  static std::shared_ptr<const Source> memory(Bytes bytes);
  static std::shared_ptr<const Source> memory(LargeBuffer<std::uint8_t> bytes);
  virtual ~Source() = default;

  std::uint64_t size() const { return size_; }
  // Reads exactly n bytes at offset; false when they are not all there.
  virtual bool readAt(std::uint64_t offset, void* dst, std::size_t n) const = 0;

 protected:
  std::uint64_t size_ = 0;
};

// Big-endian reading for the chunked formats.
inline std::uint32_t be32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// The limits on a declared size. withinSideLimit: no side zero or longer than kMaxSide.
// withinPixelLimit: that, and no more than kMaxPixels pixels in all.
bool withinSideLimit(std::uint64_t width, std::uint64_t height);
bool withinPixelLimit(std::uint64_t width, std::uint64_t height);

// A resolution in dots per inch as the file records it, made usable: 72 for none, zero or
// nonsense; snapped to a whole number within one pixel per metre of one.
double usableDpi(double dpi);

// An empty bitmap of the given shape with its pixel buffer allocated; nullopt when the shape is
// outside the limits or the memory is not there.
std::optional<Bitmap> allocateBitmap(std::uint32_t width, std::uint32_t height, int channels,
                                     int bitDepth);

// One row of `width` pixels of `channels` samples of `sampleBytes` bytes each (big-endian) as
// premultiplied ARGB words (see ArgbBitmap).
void argbRow(const std::uint8_t* row, int channels, int sampleBytes, std::uint32_t width, std::uint32_t* out);

// Turns premultiplied colour samples back into straight ones (alpha is the last channel).
void unpremultiply(Bitmap& bitmap);

// What an EXIF block says about orientation and resolution.
struct ExifFacts {
  int orientation = 1;               // 1..8; 1 when absent or out of range
  std::optional<double> dpiX, dpiY;  // only when recorded with an absolute unit
};
// `data` is the EXIF block starting either at its TIFF header ("II*\0" / "MM\0*") or at the
// "Exif\0\0" prefix that JPEG and some WebP files put before it.
ExifFacts readExif(const std::uint8_t* data, std::size_t size);

// What a first pass over a file finds:
struct Header {
  Info info;
  Bytes icc;  // the colour profile handed on with the decoded pixels; empty when none
};

// The formats whose libraries read through callbacks (TIFF, GIF, HEIC) are not read whole: the source
// stays open, and each pass of the library over it (the header at open(), the pixels at each
// decode()) reads only what the library asks for, so that what follows the image in the file is
// never read. `readHeader` (bool(const Source&, Header&)) fills in a header whose format is
// already set, and says whether the content is a usable image; an ImageType is made of the source
// and the header when it is, within the pixel limit; nullptr otherwise.
template <class ImageType, class ReadHeader>
std::unique_ptr<Image> openSourced(std::shared_ptr<const Source> source, Format format,
                                   ReadHeader readHeader) {
  Header header;
  header.info.format = format;
  if (!readHeader(*source, header) ||
      !withinPixelLimit(header.info.pixelWidth, header.info.pixelHeight)) {
    return nullptr;
  }
  return std::make_unique<ImageType>(std::move(source), std::move(header));
}

// An image read from its source at each decode(), with the colour profile found at open()
// attached to whatever decodePixels() makes of it.
class SourcedImage : public Image {
 public:
  SourcedImage(std::shared_ptr<const Source> source, Header header)
      : source_(std::move(source)), icc_(std::move(header.icc)) {
    info_ = header.info;
  }
  std::optional<Bitmap> decode() const final {
    std::optional<Bitmap> bitmap = decodePixels(*source_);
    if (bitmap) bitmap->iccProfile = icc_;
    return bitmap;
  }

 protected:
  virtual std::optional<Bitmap> decodePixels(const Source& source) const = 0;
  const Source& source() const { return *source_; }
  const Bytes& icc() const { return icc_; }

 private:
  std::shared_ptr<const Source> source_;
  Bytes icc_;
};

// Reads a source from its start onwards through a buffer, for libraries that ask for a few bytes
// at a time.
class SequentialReader {
 public:
  explicit SequentialReader(const Source& source, std::size_t buffer = 64u << 10)
      : source_(&source), buffer_(buffer) {}
  // Up to n bytes into dst; how many there were (fewer only at the end of the source or when it
  // cannot be read).
  std::size_t read(std::uint8_t* dst, std::size_t n);

 private:
  const Source* source_;
  std::uint64_t position_ = 0;  // of buffer_[0] in the source
  std::size_t used_ = 0, filled_ = 0;
  Bytes buffer_;
};

// The format readers. Each returns nullptr when the content is not a usable image of its format.
std::unique_ptr<Image> openPng(std::shared_ptr<const Source> source);
std::unique_ptr<Image> openJpeg(std::shared_ptr<const Source> source);
std::unique_ptr<Image> openWebp(std::shared_ptr<const Source> source);
std::unique_ptr<Image> openGif(std::shared_ptr<const Source> source);
std::unique_ptr<Image> openTiff(std::shared_ptr<const Source> source);
std::unique_ptr<Image> openHeic(std::shared_ptr<const Source> source);

// The format told by the first bytes of a file (at least 16 are looked at when present).
std::optional<Format> sniff(const std::uint8_t* head, std::size_t size);

}  // namespace platform::image::detail
