#include "frozen_image.hpp"

#include <limits>
#include <system_error>
#include <thread>

#include "base64.hpp"
#include "platform/huge_pages.hpp"
#include "platform/image/image.hpp"

namespace regionpicker {

namespace {

std::uint32_t premultiplied(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
  if (a == 255) return 0xFF000000u | (r << 16) | (g << 8) | b;
  // Rounded x * a / 255.
  auto mul = [a](std::uint32_t x) {
    const std::uint32_t t = x * a + 128;
    return (t + (t >> 8)) >> 8;
  };
  return (a << 24) | (mul(r) << 16) | (mul(g) << 8) | mul(b);
}

}  // namespace

std::optional<FrozenImage> toFrozenImage(const platform::image::Bitmap& bitmap) {
  constexpr std::uint32_t kMaxWidth = std::numeric_limits<int>::max() / 4;
  if (bitmap.width == 0 || bitmap.height == 0 || bitmap.width > kMaxWidth ||
      bitmap.height > static_cast<std::uint32_t>(std::numeric_limits<int>::max())) {
    return std::nullopt;
  }
  const int channels = bitmap.channels;
  if (channels < 1 || channels > 4 || (bitmap.bitDepth != 8 && bitmap.bitDepth != 16)) return std::nullopt;
  const std::size_t sampleBytes = bitmap.bitDepth / 8;  // 16-bit samples: the high byte comes first

  FrozenImage image;
  image.width = static_cast<int>(bitmap.width);
  image.height = static_cast<int>(bitmap.height);
  platform::reserveOnHugePages(image.pixels, std::size_t{bitmap.width} * bitmap.height);
  image.pixels.resize(std::size_t{bitmap.width} * bitmap.height);
  std::uint32_t* out = image.pixels.data();
  for (std::uint32_t y = 0; y < bitmap.height; ++y) {
    const std::uint8_t* row = bitmap.pixels.data() + y * bitmap.stride;
    if (channels == 4 && sampleBytes == 1) {
      for (std::uint32_t x = 0; x < bitmap.width; ++x, row += 4) {
        *out++ = premultiplied(row[0], row[1], row[2], row[3]);
      }
      continue;
    }
    if (channels == 3 && sampleBytes == 1) {
      for (std::uint32_t x = 0; x < bitmap.width; ++x, row += 3) {
        *out++ = 0xFF000000u | (std::uint32_t{row[0]} << 16) | (std::uint32_t{row[1]} << 8) | row[2];
      }
      continue;
    }
    for (std::uint32_t x = 0; x < bitmap.width; ++x, row += channels * sampleBytes) {
      auto sample = [&](int c) { return std::uint32_t{row[c * sampleBytes]}; };
      const bool gray = channels <= 2;
      const std::uint32_t r = sample(0);
      const std::uint32_t g = gray ? r : sample(1);
      const std::uint32_t b = gray ? r : sample(2);
      const std::uint32_t a = channels == 2 ? sample(1) : channels == 4 ? sample(3) : 255;
      *out++ = premultiplied(r, g, b, a);
    }
  }
  return image;
}

std::optional<FrozenImage> decodeFrozenImage(std::string_view base64) {
  std::optional<std::vector<std::uint8_t>> bytes = decodeBase64(base64);
  if (!bytes) return std::nullopt;
  std::unique_ptr<platform::image::Image> image = platform::image::Image::fromBytes(std::move(*bytes));
  if (!image) return std::nullopt;
  std::optional<platform::image::Bitmap> bitmap = image->decode();
  if (!bitmap) return std::nullopt;
  return toFrozenImage(*bitmap);
}

std::optional<std::vector<FrozenImage>> frozenImagesFor(const std::vector<FrozenScreen>& manifest,
                                                        const std::vector<std::uint32_t>& monitorIds) {
  std::vector<const FrozenScreen*> entries;
  for (std::uint32_t id : monitorIds) {
    const FrozenScreen* entry = entryFor(manifest, id);
    if (entry == nullptr) return std::nullopt;
    entries.push_back(entry);
  }

  std::vector<std::optional<FrozenImage>> decoded(entries.size());
  {
    // One thread per monitor but the last, which this thread decodes itself.
    std::vector<std::jthread> workers;
    for (std::size_t i = 0; i + 1 < entries.size(); ++i) {
      auto decode = [&decoded, &entries, i] { decoded[i] = decodeFrozenImage(entries[i]->png); };
      try {
        workers.emplace_back(decode);
      } catch (const std::system_error&) {
        decode();  // no thread to be had: decode it here, in turn
      }
    }
    if (!entries.empty()) decoded.back() = decodeFrozenImage(entries.back()->png);
  }

  std::vector<FrozenImage> images;
  for (std::optional<FrozenImage>& image : decoded) {
    if (!image) return std::nullopt;
    images.push_back(std::move(*image));
  }
  return images;
}

}  // namespace regionpicker
