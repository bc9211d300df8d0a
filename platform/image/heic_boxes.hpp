#pragma once
// A HEIC file's derived images (grids of tiles, overlays) declare the size of the canvas they
// are composed on apart from the size the file declares for the image: the decoder makes the
// canvas as large as the grid or overlay says.

#include <cstdint>

#include "platform/image/detail.hpp"

namespace platform::image::detail {

// False when a grid or overlay in the file would make a canvas larger than the declared image
// (`width` x `height`, either way round) or its description cannot be read; true otherwise,
// also when the file holds none.
bool derivedImagesFit(const Bytes& file, std::uint32_t width, std::uint32_t height);

// False when an HEVC-coded item (the image, a tile of its grid, its alpha plane, a thumbnail)
// declares a size (ispe) beyond the image's `width` x `height` either way round, or its
// parameter sets, in its configuration or in its data, code pictures larger than that size
// (up to whole 64 x 64 blocks): the decoder allocates and decodes what the parameter sets say.
// Also false when the item descriptions cannot be read.
bool codedImagesFit(const Bytes& file, std::uint32_t width, std::uint32_t height);

}  // namespace platform::image::detail
