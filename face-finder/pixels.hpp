#pragma once
// The image's pixels as the network takes them: 8-bit RGB, then any rectangle of it resampled
// into the network's input planes. Plain C++: two small operations (a conversion and a separable
// resampling that writes the network's planar float input directly), no library needed.

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/image/image.hpp"

namespace facefinder {

// 8-bit pixels of one channel (grey) or three (RGB), rows top to bottom, `stride` bytes apart:
// the decoded bitmap itself when it is laid out so (no copy of a large image), else a conversion
// held here. Moved, never copied (`data` may point into `owned`).
struct RgbImage {
  int width = 0;
  int height = 0;
  int channels = 3;
  std::size_t stride = 0;
  const std::uint8_t* data = nullptr;
  std::vector<std::uint8_t> owned;

  RgbImage() = default;
  RgbImage(RgbImage&&) = default;
  RgbImage& operator=(RgbImage&&) = default;
  RgbImage(const RgbImage&) = delete;
  RgbImage& operator=(const RgbImage&) = delete;
};

// The shown pixels as 8-bit grey or RGB: alpha dropped, 16-bit samples rounded to 8 bits, CMYK
// (no ink = 0) as the naive inverse of its inks. Refers to `b` when it is 8-bit grey or RGB
// already (`b` must then outlive the result). nullopt for a layout it does not know.
std::optional<RgbImage> toRgb(const platform::image::Bitmap& b);

// The grey levels of `rgb` (ITU-R BT.601 weights): the image itself when it is grey already.
RgbImage toGrey(const RgbImage& rgb);

// Writes the part of `rgb` seen from (`left`, `top`) at `scale` (output pixels per image pixel,
// the same across and down) as `width` x `height` pixels into the top-left corner of three planes
// of `frameWidth` x `frameHeight` floats (R, G, B, each 0..255 mapped to -1..1), the rest of the
// frame black (-1). Pixels beyond the image are black too. Shrinking averages the pixels each
// output pixel covers; enlarging interpolates linearly.
void sampleInto(const RgbImage& rgb, double left, double top, double scaleX, double scaleY,
                int width, int height, float* planes, int frameWidth, int frameHeight);

}  // namespace facefinder
