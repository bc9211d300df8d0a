#include "region-picker/frozen_image.hpp"

#include <limits>
#include <system_error>
#include <thread>
#include <utility>

#include "region-picker/base64.hpp"
#include "platform/image/image.hpp"

namespace regionpicker {

namespace {

// The decoded pixels taken over; nullopt when they do not fit the layout (no size, too large for
// 32-bit strides).
std::optional<FrozenImage> toFrozenImage(platform::image::ArgbBitmap bitmap) {
  constexpr std::uint32_t kMaxWidth = std::numeric_limits<int>::max() / 4;
  if (bitmap.width == 0 || bitmap.height == 0 || bitmap.width > kMaxWidth ||
      bitmap.height > static_cast<std::uint32_t>(std::numeric_limits<int>::max())) {
    return std::nullopt;
  }
  return FrozenImage{static_cast<int>(bitmap.width), static_cast<int>(bitmap.height), std::move(bitmap.pixels)};
}

}  // namespace

std::optional<FrozenImage> decodeFrozenImage(std::string_view base64, int width, int height) {
  std::optional<platform::LargeBuffer<std::uint8_t>> bytes = decodeBase64(base64);
  if (!bytes) return std::nullopt;
  std::unique_ptr<platform::image::Image> image = platform::image::Image::fromBytes(std::move(*bytes));
  if (!image) return std::nullopt;
  std::optional<platform::image::ArgbBitmap> pixels =
      width > 0 && height > 0
          ? image->decodeArgbScaled(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height))
          : image->decodeArgb();
  if (!pixels) return std::nullopt;
  return toFrozenImage(std::move(*pixels));
}

std::optional<std::vector<FrozenImage>> frozenImagesFor(const std::vector<FrozenScreen>& manifest,
                                                        const std::vector<MonitorPixels>& monitors,
                                                        const DecodedImage& decoded) {
  std::vector<const FrozenScreen*> entries;
  for (const MonitorPixels& monitor : monitors) {
    const FrozenScreen* entry = entryFor(manifest, monitor.id);
    if (entry == nullptr) return std::nullopt;
    entries.push_back(entry);
  }

  std::vector<std::optional<FrozenImage>> images(entries.size());
  auto decode = [&](std::size_t i) {
    images[i] = decodeFrozenImage(entries[i]->png, monitors[i].width, monitors[i].height);
    if (images[i] && decoded) decoded(i, *images[i]);
  };
  {
    // One thread per monitor but the last, which this thread decodes itself.
    std::vector<std::jthread> workers;
    for (std::size_t i = 0; i + 1 < entries.size(); ++i) {
      try {
        workers.emplace_back(decode, i);
      } catch (const std::system_error&) {
        decode(i);  // no thread to be had: decode it here, in turn
      }
    }
    if (!entries.empty()) decode(entries.size() - 1);
  }

  std::vector<FrozenImage> result;
  result.reserve(images.size());
  for (std::optional<FrozenImage>& image : images) {
    if (!image) return std::nullopt;
    result.push_back(std::move(*image));
  }
  return result;
}

}  // namespace regionpicker
