#pragma once
// Turning decoded pixels the way an image viewer shows them.

#include "platform/image/image.hpp"

namespace platform::image {

// The bitmap as shown under an EXIF orientation: 1 as stored, 2 mirrored left to right, 3 turned
// half way, 4 mirrored top to bottom, 5 mirrored along the main diagonal, 6 turned a quarter
// clockwise, 7 mirrored along the other diagonal, 8 turned a quarter anticlockwise. 5 to 8 swap
// width and height. Any channel count and bit depth; the result's rows are tightly packed.
// Values outside 1..8 count as 1. Throws std::bad_alloc when the new pixels do not fit.
Bitmap orient(const Bitmap& stored, int orientation);

}  // namespace platform::image
