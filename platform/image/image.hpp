#pragma once
// Reading image files: what they are, how large they show, their pixels, and (for PNG and
// JPEG) their data as stored, so that a writer can embed it without re-encoding.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/huge_pages.hpp"

namespace platform::image {

namespace detail {
class ArgbSink;
}

enum class Format { Png, Jpeg, Webp, Gif, Tiff, Heic };

// Images beyond these limits are refused: no side longer than kMaxSide pixels, by open(); no
// more than kMaxPixels pixels in all (a 16384 x 16384 image, 1 GiB as 8-bit RGBA), by open()
// except for PNG and JPEG, whose data as stored stays usable beyond it (a long scrolling
// capture, a large photograph), and always by decode().
inline constexpr std::uint32_t kMaxSide = 1u << 20;
inline constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 28;

// What the file says about itself, read without decoding the pixels. HEIC files are reported
// as shown: the decoder applies their own rotation and mirroring, and orientation stays 1.
struct Info {
  Format format = Format::Png;
  std::uint32_t pixelWidth = 0;  // as stored, before orientation
  std::uint32_t pixelHeight = 0;
  double dpiX = 72.0;  // 72 where the file records no resolution
  double dpiY = 72.0;
  int orientation = 1;  // EXIF orientation 1..8; 1 = shown as stored

  bool swapsAxes() const { return orientation >= 5 && orientation <= 8; }
  // The size as an image viewer shows it, in points (1/72 inch): orientation applied.
  double pointWidth() const;
  double pointHeight() const;
};

// Decoded pixels, rows top to bottom as stored (orientation not applied, see decodeShown());
// pixelWidth x pixelHeight of the Info. GIF and WebP: the first frame on the full canvas, transparent where
// the frame does not reach; CMYK JPEG: converted to RGB, without the CMYK profile.
struct Bitmap {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int channels = 0;        // 1 gray, 2 gray+alpha, 3 RGB, 4 RGBA (alpha not premultiplied)
  int bitDepth = 8;        // 8 or 16; 16-bit samples are big-endian
  std::size_t stride = 0;  // bytes per row
  std::vector<std::uint8_t> pixels;
  std::vector<std::uint8_t> iccProfile;  // empty when none
  bool cmyk = false;  // 4 channels of cyan, magenta, yellow and black (decodeCmyk() only)
};

// Decoded pixels as 32-bit words 0xAARRGGBB in this machine's byte order, alpha premultiplied
// (x * a / 255, rounded), rows top to bottom without padding: the layout of cairo's ARGB32 images
// and of a 24-bit true-colour X ZPixmap. Gray is spread over red, green and blue; of a 16-bit
// sample only the high byte is kept; the colour profile is not applied.
struct ArgbBitmap {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  LargeBuffer<std::uint32_t> pixels;  // width * height
};

// A PNG's data as stored.
struct PngData {
  std::uint8_t bitDepth = 8;   // 1, 2, 4, 8, 16
  std::uint8_t colorType = 0;  // 0 gray, 2 RGB, 3 palette, 4 gray+alpha, 6 RGBA
  bool interlaced = false;
  std::vector<std::uint8_t> palette;       // PLTE: RGB triples
  std::vector<std::uint8_t> transparency;  // tRNS as stored
  std::vector<std::uint8_t> iccProfile;    // iCCP, inflated; empty when none
  LargeBuffer<std::uint8_t> idat;          // all IDAT chunks concatenated: one zlib stream

  // Samples per pixel as stored (a palette index is one); 0 for an unknown colour type.
  int samplesPerPixel() const {
    static constexpr int kSamples[] = {1, 0, 3, 1, 2, 0, 4};
    return colorType < std::size(kSamples) ? kSamples[colorType] : 0;
  }
};

// A JPEG's data as stored.
struct JpegData {
  int components = 3;                    // 1 gray, 3 YCbCr/RGB, 4 CMYK/YCCK
  bool adobeInverted = false;            // Adobe APP14 CMYK/YCCK: samples stored inverted
  std::vector<std::uint8_t> iccProfile;  // empty when none
  std::vector<std::uint8_t> bytes;       // the file up to its end-of-image marker (whole without one)
};

class Image {
 public:
  // Opens and identifies a file; nullptr when it is missing, unreadable, not an image of a
  // known format, or declares a size of zero or beyond the decoder's limits.
  // The format is told by the content, never by the file name.
  static std::unique_ptr<Image> open(const std::filesystem::path& path);
  // The same for a whole file already in memory.
  static std::unique_ptr<Image> fromBytes(std::vector<std::uint8_t> bytes);
  static std::unique_ptr<Image> fromBytes(LargeBuffer<std::uint8_t> bytes);
  virtual ~Image() = default;

  const Info& info() const { return info_; }

  // The pixels; nullopt when the data turns out to be corrupt or truncated (a PNG cut short
  // anywhere, even after its image data; a JPEG whose entropy-coded data ends early or is
  // damaged). Each call decodes anew.
  virtual std::optional<Bitmap> decode() const = 0;
  // The pixels as an image viewer shows them: decode() with the orientation applied, so that
  // width and height are swapped for orientations 5 to 8. Needs room for a second bitmap while
  // turning; nullopt when that is not there either.
  std::optional<Bitmap> decodeShown() const;
  // The pixels of decode() as premultiplied ARGB words. PNGs of 8 bits per sample in the common
  // layouts are written straight into the words, without a bitmap in between; every other image
  // goes through decode(). nullopt as for decode(), and when the memory is not there.
  virtual std::optional<ArgbBitmap> decodeArgb() const;
  // The pixels of decodeArgb() made into exactly `width` x `height` (stretched where the shape
  // differs, orientation not applied): filtered along a side that shrinks (a triangle two output
  // pixels wide: every source pixel counts, text does not alias), linear interpolation along one
  // that grows. PNG, JPEG (scaled in its DCT) and GIF are decoded a band of rows at a time, so
  // that the memory needed follows the size asked for, and are read beyond the pixel limit (up to
  // the side limit); an interlaced PNG comes pass by pass, into sums of 16 bytes an output pixel.
  // A TIFF is read a row, a strip or a row of tiles at a time (16-bit CMYK made RGB without its
  // profile; but floating-point samples with associated alpha); a lossy WebP of more than 16
  // megapixels is made smaller inside its decoder, to no more than twice the size asked for (a
  // lossless one is held whole inside libwebp all the same). Other images, HEIC among them (libheif decodes only whole images), are decoded whole
  // first, and then filtered in bands of rows on several threads. nullopt as for decodeArgb(), and
  // for a size of 0.
  std::optional<ArgbBitmap> decodeArgbScaled(std::uint32_t width, std::uint32_t height) const;
  // The pixels as an image viewer shows them (orientation applied), made smaller where needed to
  // fit within `maxWidth` x `maxHeight` with their shape kept (never larger than stored). An image
  // that fits already is decodeShown()'s; a larger one is decoded as by decodeArgbScaled(), as
  // 8-bit RGBA with straight alpha.
  std::optional<Bitmap> decodeShownWithin(std::uint32_t maxWidth, std::uint32_t maxHeight) const;
  // For a CMYK image that decode() does not give (a 16-bit CMYK TIFF): its pixels as stored, in
  // CMYK (`cmyk` set, 0 for no ink), so that a writer can keep them so. nullopt for every other
  // image, and when the data is damaged.
  virtual std::optional<Bitmap> decodeCmyk() const { return std::nullopt; }
  // For GIF: the canvas of decode() one row at a time, as 8-bit RGBA (alpha 0 or 255, width * 4
  // bytes), top to bottom, so that a writer can take a large canvas without holding it whole;
  // within the pixel limit, as decode(). False when the data does not decode, when `row` returns
  // false, and for every other format (without a call).
  bool decodeRgbaRows(const std::function<bool(const std::uint8_t* rgba)>& row) const;

  // The data as stored, for PNG and JPEG files; nullptr for every other format.
  // png(): the image data is read at the first call, in one read of the rest of the file; nullptr
  // when the file is cut short before IEND or an IDAT chunk fails its checksum. The zlib stream
  // itself is not inflated here (stored_data.hpp proves it whole).
  // jpeg(): the bytes as read at open(), not checked beyond the header.
  virtual const PngData* png() const { return nullptr; }
  virtual const JpegData* jpeg() const { return nullptr; }
  // For JPEG: whether the data as stored decodes whole, without damage, found by decoding it at
  // an eighth of its size (every block is still read) a row at a time, so that an image beyond
  // the pixel limit can be checked too, unless its scans must all be held at once (progressive
  // data). False for every other format.
  virtual bool jpegDataWhole() const { return false; }

 protected:
  // Hands the decoded rows to `sink`, top to bottom, for a caller that wants `width` x `height`:
  // at the stored size, or (JPEG) at a size between the one wanted and the stored one. The
  // default decodes whole through decodeArgb(). False when the data does not decode or the sink
  // stopped.
  virtual bool streamArgb(detail::ArgbSink& sink, std::uint32_t width, std::uint32_t height) const;

  Info info_;
};

}  // namespace platform::image
