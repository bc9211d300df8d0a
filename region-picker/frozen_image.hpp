#pragma once
// The frozen screenshot of each monitor, from the manifest's base64 text to pixels ready to
// paint: 32-bit native-endian ARGB with premultiplied alpha, rows top to bottom, no padding
// (cairo's ARGB32 layout), already stretched to the monitor's pixels as they are decoded, so that
// the memory and the time needed follow the monitors, not the screenshots.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "region-picker/manifest.hpp"
#include "platform/huge_pages.hpp"

namespace regionpicker {

struct FrozenImage {
  int width = 0;
  int height = 0;
  platform::LargeBuffer<std::uint32_t> pixels;  // width * height
};

// base64 -> encoded image -> pixels of `width` x `height` (the image's own size when either is 0);
// nullopt when the text is not strict base64 or its bytes are not a readable image.
std::optional<FrozenImage> decodeFrozenImage(std::string_view base64, int width = 0, int height = 0);

// A monitor as the frozen images need it: its id and its size in pixels.
struct MonitorPixels {
  std::uint32_t id = 0;
  int width = 0;
  int height = 0;
};

// Called with a monitor's index and its image as soon as that image is decoded, on the thread
// that decoded it (several at once). The image keeps its pixels where they are when it is
// returned.
using DecodedImage = std::function<void(std::size_t monitor, const FrozenImage& image)>;

// Pairs each monitor with the first manifest entry of its id and decodes the images of those
// entries at the monitors' sizes, in parallel; entries no monitor asks for are never decoded.
// nullopt when a monitor has no entry or an image does not decode.
std::optional<std::vector<FrozenImage>> frozenImagesFor(const std::vector<FrozenScreen>& manifest,
                                                        const std::vector<MonitorPixels>& monitors,
                                                        const DecodedImage& decoded = {});

}  // namespace regionpicker
