#pragma once
// A HEIC file's derived images (grids of tiles, overlays) declare the size of the canvas they
// are composed on apart from the size the file declares for the image: the decoder makes the
// canvas as large as the grid or overlay says.

#include <cstdint>

#include "detail.hpp"

namespace platform::image::detail {

// False when a grid or overlay in the file would make a canvas larger than the declared image
// (`width` x `height`, either way round) or its description cannot be read; true otherwise,
// also when the file holds none.
bool derivedImagesFit(const Bytes& file, std::uint32_t width, std::uint32_t height);

}  // namespace platform::image::detail
