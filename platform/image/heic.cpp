// HEIC: the primary image through libheif, which applies the file's own rotation and mirroring
// itself; the size reported and the pixels decoded are already as shown.

#include <algorithm>

#include "platform/image/detail.hpp"
#include "platform/image/heic_boxes.hpp"
#include "platform/image/heif_library.hpp"
#include "platform/quiet_stderr.hpp"

namespace platform::image::detail {
namespace {

// libheif reads the source through these callbacks: the boxes that describe the items, then the
// data of those it decodes; nothing else of the file is read.
struct Position {
  const Source* source;
  std::int64_t at = 0;
};

std::int64_t positionOf(void* p) { return static_cast<Position*>(p)->at; }

int readFrom(void* dst, std::size_t n, void* p) {
  auto* position = static_cast<Position*>(p);
  if (position->at < 0 || !position->source->readAt(std::uint64_t(position->at), dst, n)) return 1;
  position->at += std::int64_t(n);
  return 0;
}

int seekTo(std::int64_t at, void* p) {
  auto* position = static_cast<Position*>(p);
  if (at < 0 || std::uint64_t(at) > position->source->size()) return 1;
  position->at = at;
  return 0;
}

heif_reader_grow_status reaches(std::int64_t size, void* p) {
  return size >= 0 && std::uint64_t(size) <= static_cast<Position*>(p)->source->size()
             ? heif_reader_grow_status_size_reached
             : heif_reader_grow_status_size_beyond_eof;
}

constexpr heif_reader kReader = {1, positionOf, readFrom, seekTo, reaches};

struct Context {
  const HeifLibrary* heif = heifLibrary();
  Position position;
  heif_context* ctx = nullptr;
  heif_image_handle* handle = nullptr;

  explicit Context(const Source& source) : position{&source} {
    if (!heif) return;
    ctx = heif->context_alloc();
    if (!ctx) return;
    // This libheif compares each side of every image it makes with the limit; later releases
    // take the square of it as a bound on the area. kMaxPixels is a square: its side is a bound
    // on the area either way.
    heif->context_set_maximum_image_size_limit(ctx, static_cast<int>(kMaxPixelSide));
    const QuietStderr quiet;  // the HEVC decoder underneath reports damage on standard error
    if (heif->context_read_from_reader(ctx, &kReader, &position, nullptr).code != heif_error_Ok) {
      return;
    }
    if (heif->context_get_primary_image_handle(ctx, &handle).code != heif_error_Ok) handle = nullptr;
  }
  ~Context() {
    if (handle) heif->image_handle_release(handle);
    if (ctx) heif->context_free(ctx);
  }
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
};

struct Decoded {
  const HeifLibrary* heif;
  heif_image* image = nullptr;
  ~Decoded() {
    if (image) heif->image_release(image);
  }
};

class HeicImage final : public SourcedImage {
 public:
  using SourcedImage::SourcedImage;

 private:
  std::optional<Bitmap> decodePixels(const Source& source) const override {
    Context c(source);
    if (!c.handle) return std::nullopt;
    const bool alpha = c.heif->image_handle_has_alpha_channel(c.handle);
    const int lumaBits = c.heif->image_handle_get_luma_bits_per_pixel(c.handle);
    const bool deep = lumaBits > 8;
    const heif_chroma chroma =
        deep ? (alpha ? heif_chroma_interleaved_RRGGBBAA_BE : heif_chroma_interleaved_RRGGBB_BE)
             : (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
    Decoded decoded{c.heif};
    const QuietStderr quiet;
    if (c.heif->decode_image(c.handle, &decoded.image, heif_colorspace_RGB, chroma, nullptr).code !=
        heif_error_Ok) {
      return std::nullopt;
    }
    const int w = c.heif->image_get_width(decoded.image, heif_channel_interleaved);
    const int h = c.heif->image_get_height(decoded.image, heif_channel_interleaved);
    if (w <= 0 || h <= 0 || std::uint32_t(w) != info_.pixelWidth ||
        std::uint32_t(h) != info_.pixelHeight) {
      return std::nullopt;
    }
    int stride = 0;
    const std::uint8_t* plane =
        c.heif->image_get_plane_readonly(decoded.image, heif_channel_interleaved, &stride);
    std::optional<Bitmap> bitmap = allocateBitmap(w, h, alpha ? 4 : 3, deep ? 16 : 8);
    if (!plane || !bitmap || stride < 0 || std::size_t(stride) < bitmap->stride)
      return std::nullopt;
    for (int y = 0; y < h; ++y) {
      std::copy_n(plane + std::size_t(y) * stride, bitmap->stride,
                  bitmap->pixels.data() + std::size_t(y) * bitmap->stride);
    }
    if (deep) {
      // Samples of 10 or 12 bits, widened to the full 16-bit range.
      const int bits =
          c.heif->image_get_bits_per_pixel_range(decoded.image, heif_channel_interleaved);
      if (bits > 0 && bits < 16) {
        for (std::size_t i = 0; i + 1 < bitmap->pixels.size(); i += 2) {
          unsigned v = unsigned(bitmap->pixels[i]) << 8 | bitmap->pixels[i + 1];
          v = (v << (16 - bits)) | (v >> (2 * bits - 16));
          bitmap->pixels[i] = std::uint8_t(v >> 8);
          bitmap->pixels[i + 1] = std::uint8_t(v);
        }
      }
    }
    return bitmap;
  }
};

bool readHeader(const Source& source, Header& header) {
  // The items' descriptions and the size of their data are checked first: libheif reads them
  // whole.
  if (!itemDataWithinRoom(source)) return false;
  Context c(source);
  if (!c.handle) return false;
  const int w = c.heif->image_handle_get_width(c.handle);
  const int h = c.heif->image_handle_get_height(c.handle);
  if (w <= 0 || h <= 0 || !derivedImagesFit(source, std::uint32_t(w), std::uint32_t(h)) ||
      !codedImagesFit(source, std::uint32_t(w), std::uint32_t(h))) {
    return false;
  }
  header.info.pixelWidth = std::uint32_t(w);
  header.info.pixelHeight = std::uint32_t(h);
  const heif_color_profile_type type = c.heif->image_handle_get_color_profile_type(c.handle);
  if (type == heif_color_profile_type_prof || type == heif_color_profile_type_rICC) {
    Bytes& icc = header.icc;
    icc.resize(c.heif->image_handle_get_raw_color_profile_size(c.handle));
    if (icc.empty() ||
        c.heif->image_handle_get_raw_color_profile(c.handle, icc.data()).code != heif_error_Ok) {
      icc.clear();
    }
  }
  return true;
}

}  // namespace

std::unique_ptr<Image> openHeic(std::shared_ptr<const Source> source) {
  return openSourced<HeicImage>(std::move(source), Format::Heic, readHeader);
}

}  // namespace platform::image::detail
