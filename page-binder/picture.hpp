#pragma once
// An image file's picture as PDF image data: PNG and JPEG data passed through as stored,
// every other image decoded and deflated with PNG predictors, alpha as a separate soft mask.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/image/image.hpp"
#include "platform/scratch.hpp"

namespace pagebinder {

// One PDF image: its samples, how they are encoded, and its colour space.
struct Raster {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int bitsPerComponent = 8;
  int components = 1;                 // of the base colour space: 1 gray, 3 RGB, 4 CMYK
  std::string palette;                // an indexed image's colour table (RGB triples); else empty
  std::span<const std::uint8_t> icc;  // the base colour space's ICC profile; empty when none
  std::string encoding;               // /Filter, /DecodeParms, /Decode and /Mask entries
  std::span<const std::uint8_t> data;
  std::vector<std::uint8_t> owned;     // backs `data` when the samples were made here
  std::vector<std::uint8_t> ownedIcc;  // backs `icc` likewise
};

struct Picture {
  Raster image;
  std::optional<Raster> softMask;  // 8- or 16-bit gray alpha; absent when fully opaque
};

// Memory kept from page to page: a PNG's inflated rows, and the colour and alpha planes split
// from them. Given up before an image is decoded, so that it never adds up with a bitmap.
struct Workspace {
  platform::Scratch inflated, color, alpha;
  void release();
};

// Makes the picture of an opened image. Data passed through is checked first (a PNG's
// pixel data inflated and its row filters read, a JPEG's segments walked to its end and its
// data decoded once), so a truncated or corrupt file gives nullopt, as does an image that
// does not decode. The picture may point into `image`'s data: keep the image alive while the
// picture is used.
std::optional<Picture> makePicture(const platform::image::Image& image, Workspace& workspace);

// The pieces, for tests.
std::optional<Picture> pictureFromBitmap(platform::image::Bitmap bitmap);
// Whether one filtered row of an alpha plane (`n` bytes after its filter type, samples of `bpp`
// bytes) is all opaque, given that every row above it was: an all-opaque plane filters to bytes
// known in advance for each filter type. `first`: the plane's first row.
bool alphaRowStillOpaque(int type, const std::uint8_t* row, std::size_t n, std::size_t bpp,
                         bool first);

}  // namespace pagebinder
