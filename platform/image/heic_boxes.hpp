#pragma once
// A HEIC file's derived images (grids of tiles, overlays) declare the size of the canvas they
// are composed on apart from the size the file declares for the image: the decoder makes the
// canvas as large as the grid or overlay says.

#include <algorithm>
#include <cstdint>

#include "platform/image/detail.hpp"

namespace platform::image::detail {

// False when a grid or overlay in the file would make a canvas larger than the declared image
// (`width` x `height`, either way round) or its description cannot be read; true otherwise,
// also when the file holds none.
bool derivedImagesFit(const Source& file, std::uint32_t width, std::uint32_t height);

// False when an HEVC-coded item (the image, a tile of its grid, its alpha plane, a thumbnail)
// declares a size (ispe) beyond the image's `width` x `height` either way round, or its
// parameter sets, in its configuration or in its data, code pictures larger than that size
// (up to whole 64 x 64 blocks): the decoder allocates and decodes what the parameter sets say.
// Also false when the item descriptions cannot be read, and when an item's data is longer than
// codedRoom(width, height): the decoder reads an item's data whole.
bool codedImagesFit(const Source& file, std::uint32_t width, std::uint32_t height);

// The side of the square of kMaxPixels pixels.
inline constexpr std::uint32_t kMaxPixelSide = 1u << 14;
static_assert(std::uint64_t{kMaxPixelSide} * kMaxPixelSide == kMaxPixels);

// The most an HEVC-coded item's data may take for an image of `width` x `height`: far more
// than any encoder spends on it (8 bytes a pixel, 16 MiB at least).
inline std::uint64_t codedRoom(std::uint32_t width, std::uint32_t height) {
  return std::max<std::uint64_t>(std::uint64_t{16} << 20, std::uint64_t{width} * height * 8);
}

// False when the item descriptions cannot be read, the meta box is larger than kMetaRoom, or the
// data of an item (any item: libheif reads the primary image's data and the metadata's whole as
// it reads the file's structure) is longer than codedRoom() of the largest size an item declares,
// within the pixel limit. For before libheif sees the file; true for a file without a meta box.
bool itemDataWithinRoom(const Source& file);

// The most the meta box (the items' descriptions) may take; a file with a larger one is refused.
inline constexpr std::uint64_t kMetaRoom = std::uint64_t{64} << 20;

}  // namespace platform::image::detail
