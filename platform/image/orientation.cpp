// Orientation is applied by walking the stored pixels in order and writing each to its place in
// the shown bitmap: two signed steps through the output (per stored column, per stored row) and a
// starting corner say everything about the eight cases.

#include "platform/image/orientation.hpp"

#include <cstring>

namespace platform::image {
namespace {

// Where stored pixel (0, 0) lands and how far one step along a stored row / down a stored column
// moves in the shown bitmap, in pixels.
struct Walk {
  std::ptrdiff_t startX, startY;
  std::ptrdiff_t colX, colY;  // next stored column
  std::ptrdiff_t rowX, rowY;  // next stored row
};

// For a stored image w x h. Read from the EXIF definition: the value names where the stored
// 0th row and 0th column sit in the shown image.
Walk walkFor(int orientation, std::ptrdiff_t w, std::ptrdiff_t h) {
  switch (orientation) {
    case 2: return {w - 1, 0, -1, 0, 0, 1};       // 0th row at the top, 0th column on the right
    case 3: return {w - 1, h - 1, -1, 0, 0, -1};  // bottom, right
    case 4: return {0, h - 1, 1, 0, 0, -1};       // bottom, left
    case 5: return {0, 0, 0, 1, 1, 0};            // left, top
    case 6: return {h - 1, 0, 0, 1, -1, 0};       // right, top
    case 7: return {h - 1, w - 1, 0, -1, -1, 0};  // right, bottom
    case 8: return {0, w - 1, 0, -1, 1, 0};       // left, bottom
    default: return {0, 0, 1, 0, 0, 1};           // top, left: as stored
  }
}

// The copy loop; with the pixel size fixed at compile time (N > 0) each pixel's copy is one move.
template <std::size_t N>
void place(const Bitmap& from, Bitmap& to, const Walk& walk, std::size_t pixelBytes = N) {
  const auto pixelStep = static_cast<std::ptrdiff_t>(pixelBytes);
  const auto stride = static_cast<std::ptrdiff_t>(to.stride);
  const std::ptrdiff_t colStep = walk.colX * pixelStep + walk.colY * stride;
  const std::ptrdiff_t rowStep = walk.rowX * pixelStep + walk.rowY * stride;
  std::uint8_t* rowStart = to.pixels.data() + walk.startX * pixelStep + walk.startY * stride;
  for (std::uint32_t y = 0; y < from.height; ++y, rowStart += rowStep) {
    const std::uint8_t* in = from.pixels.data() + std::size_t{y} * from.stride;
    std::uint8_t* out = rowStart;
    for (std::uint32_t x = 0; x < from.width; ++x, in += pixelBytes, out += colStep) {
      std::memcpy(out, in, pixelBytes);
    }
  }
}

}  // namespace

Bitmap orient(const Bitmap& stored, int orientation) {
  if (orientation < 1 || orientation > 8) orientation = 1;
  const bool swaps = orientation >= 5;
  const std::size_t pixelBytes = static_cast<std::size_t>(stored.channels * stored.bitDepth / 8);

  Bitmap shown;
  shown.width = swaps ? stored.height : stored.width;
  shown.height = swaps ? stored.width : stored.height;
  shown.channels = stored.channels;
  shown.bitDepth = stored.bitDepth;
  shown.stride = std::size_t{shown.width} * pixelBytes;
  shown.pixels.resize(shown.stride * shown.height);
  shown.iccProfile = stored.iccProfile;
  if (shown.pixels.empty()) return shown;

  const Walk walk = walkFor(orientation, stored.width, stored.height);
  switch (pixelBytes) {
    case 1: place<1>(stored, shown, walk); break;
    case 2: place<2>(stored, shown, walk); break;
    case 3: place<3>(stored, shown, walk); break;
    case 4: place<4>(stored, shown, walk); break;
    case 6: place<6>(stored, shown, walk); break;
    case 8: place<8>(stored, shown, walk); break;
    default: place<0>(stored, shown, walk, pixelBytes); break;
  }
  return shown;
}

}  // namespace platform::image
