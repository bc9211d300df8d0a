#pragma once
// Pieces the format readers share. Not part of the module's interface.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "image.hpp"

namespace platform::image::detail {

using Bytes = std::vector<std::uint8_t>;

// Where an image's bytes come from: a regular file kept open, or a buffer.
class Source {
 public:
  static std::shared_ptr<const Source> file(const std::filesystem::path& path);
  static std::shared_ptr<const Source> memory(Bytes bytes);
  virtual ~Source() = default;

  std::uint64_t size() const { return size_; }
  // Reads exactly n bytes at offset; false when they are not all there.
  virtual bool readAt(std::uint64_t offset, void* dst, std::size_t n) const = 0;
  // The whole content; nullopt when it cannot be read or is larger than `limit`.
  std::optional<Bytes> readAll(std::uint64_t limit = std::uint64_t{1} << 31) const;

 protected:
  std::uint64_t size_ = 0;
};

// Byte-order helpers for the chunked formats.
inline std::uint32_t be32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}
inline std::uint16_t be16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}

// Whether a declared size is one the module accepts (non-zero and within the limits).
bool acceptableSize(std::uint64_t width, std::uint64_t height);
// The sides alone: no side zero or longer than kMaxSide.
bool acceptableSides(std::uint64_t width, std::uint64_t height);

// A resolution in dots per inch as the file records it, made usable: 72 for none, zero or
// nonsense; snapped to a whole number within one pixel per metre of one.
double usableDpi(double dpi);

// An empty bitmap of the given shape with its pixel buffer allocated; nullopt when the shape is
// outside the limits or the memory is not there.
std::optional<Bitmap> allocateBitmap(std::uint32_t width, std::uint32_t height, int channels,
                                     int bitDepth);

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

// The format readers. Each returns nullptr when the content is not a usable image of its format.
std::unique_ptr<Image> openPng(std::shared_ptr<const Source> source);
std::unique_ptr<Image> openJpeg(std::shared_ptr<const Source> source);
std::unique_ptr<Image> openWebp(std::shared_ptr<const Source> source);
std::unique_ptr<Image> openGif(std::shared_ptr<const Source> source);
std::unique_ptr<Image> openTiff(std::shared_ptr<const Source> source);
std::unique_ptr<Image> openHeic(std::shared_ptr<const Source> source);

// The format told by the first bytes of a file (at least 16 are looked at when present).
std::optional<Format> sniff(const std::uint8_t* head, std::size_t size);

// Image::info_ is protected; the readers fill it through this.
class ImageBase : public Image {
 public:
  Info& mutableInfo() { return info_; }
};

}  // namespace platform::image::detail
