// WebP: the RIFF chunks walked in the file (canvas, colour profile, EXIF, where the first frame's
// data lies), and that data fed to libwebp's incremental decoder in pieces, at each decode(); a
// large image is made smaller inside the decoder where a caller wants it much smaller.

#include <webp/decode.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/image/detail.hpp"
#include "platform/image/resample.hpp"

namespace platform::image::detail {
namespace {

constexpr std::size_t kMaxProfile = 16u << 20;
constexpr std::size_t kMaxExif = 8u << 20;
// Top-level chunks walked at most, looking for EXIF after the frames of an animation.
constexpr unsigned kMaxChunks = 1u << 20;
// An image of up to this many bytes of ARGB words is decoded at its full size where a caller wants
// it scaled; a larger one smaller, inside the decoder, to about this many (see streamArgb()).
constexpr std::uint64_t kWholeBytes = 64u << 20;
constexpr std::size_t kPiece = 64u << 10;

// The VP8X flag of an EXIF chunk: only then are the chunks after the first frame walked for it.
constexpr std::uint8_t kExifFlag = 0x08;

std::uint32_t le24(const std::uint8_t* p) { return p[0] | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16; }
std::uint32_t le32(const std::uint8_t* p) { return le24(p) | std::uint32_t{p[3]} << 24; }

// The first frame: where its data lies in the file (an ALPH chunk, if any, and the VP8 or VP8L
// chunk after it: what libwebp decodes), and where it goes on the canvas.
struct Frame {
  std::uint64_t offset = 0, size = 0;
  std::uint32_t x = 0, y = 0, width = 0, height = 0;
  bool alpha = false;
};

struct Chunk {
  std::uint8_t type[4];
  std::uint64_t offset = 0;  // of its header
  std::uint64_t size = 0;    // of its payload
  std::uint64_t payload() const { return offset + 8; }
  std::uint64_t end() const { return payload() + size; }
  std::uint64_t next() const { return end() + (size & 1); }
  bool is(const char* name) const { return std::memcmp(type, name, 4) == 0; }
};

std::optional<Chunk> chunkAt(const Source& src, std::uint64_t offset, std::uint64_t end) {
  std::uint8_t h[8];
  if (offset + 8 > end || !src.readAt(offset, h, 8)) return std::nullopt;
  Chunk c;
  std::memcpy(c.type, h, 4);
  c.offset = offset;
  c.size = le32(h + 4);
  if (c.end() > end) return std::nullopt;
  return c;
}

std::optional<Bytes> payloadOf(const Source& src, const Chunk& c) {
  try {
    Bytes bytes(static_cast<std::size_t>(c.size));
    if (!src.readAt(c.payload(), bytes.data(), bytes.size())) return std::nullopt;
    return bytes;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

// The bitstream's own size and alpha, from the first bytes of its VP8 or VP8L chunk.
bool readFeatures(const Source& src, const Chunk& c, Frame& frame) {
  std::uint8_t head[64];
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof head, c.end() - c.offset));
  WebPBitstreamFeatures features;
  if (!src.readAt(c.offset, head, n) || WebPGetFeatures(head, n, &features) != VP8_STATUS_OK) return false;
  frame.width = static_cast<std::uint32_t>(features.width);
  frame.height = static_cast<std::uint32_t>(features.height);
  frame.alpha = frame.alpha || features.has_alpha;
  return frame.width > 0 && frame.height > 0;
}

// Finds the frame's data among the chunks in [from, end): an optional ALPH chunk right before a
// VP8 chunk, or a VP8L chunk. False when there is none.
bool findFrameData(const Source& src, std::uint64_t from, std::uint64_t end, Frame& frame) {
  std::optional<Chunk> alpha;
  for (std::optional<Chunk> c = chunkAt(src, from, end); c; c = chunkAt(src, c->next(), end)) {
    if (c->is("ALPH")) {
      alpha = c;
      continue;
    }
    if (c->is("VP8 ") || c->is("VP8L")) {
      const bool withAlpha = alpha && c->is("VP8 ");
      frame.offset = withAlpha ? alpha->offset : c->offset;
      frame.size = c->end() - frame.offset;
      frame.alpha = withAlpha;
      return readFeatures(src, *c, frame);
    }
    alpha.reset();
  }
  return false;
}

struct WebpHeader {
  Info info;
  Bytes icc;
  Frame frame;
};

bool readHeader(const Source& src, WebpHeader& header) {
  std::uint8_t riff[12];
  if (!src.readAt(0, riff, sizeof riff) || std::memcmp(riff, "RIFF", 4) != 0 ||
      std::memcmp(riff + 8, "WEBP", 4) != 0) {
    return false;
  }
  // Nothing after the end the RIFF header gives is read; a file cut short of it is refused.
  const std::uint64_t end = 8 + std::uint64_t{le32(riff + 4)};
  if (end > src.size()) return false;
  std::optional<Chunk> c = chunkAt(src, 12, end);
  if (!c) return false;
  Info& info = header.info;
  Frame& frame = header.frame;
  if (c->is("VP8 ") || c->is("VP8L")) {  // the simple format: the bitstream alone
    if (!findFrameData(src, c->offset, c->end(), frame)) return false;
    info.pixelWidth = frame.width;
    info.pixelHeight = frame.height;
    return true;
  }
  if (!c->is("VP8X") || c->size < 10) return false;
  std::uint8_t vp8x[10];
  if (!src.readAt(c->payload(), vp8x, sizeof vp8x)) return false;
  const std::uint8_t flags = vp8x[0];
  info.pixelWidth = 1 + le24(vp8x + 4);
  info.pixelHeight = 1 + le24(vp8x + 7);
  bool found = false, exifFound = (flags & kExifFlag) == 0;
  unsigned walked = 0;
  for (c = chunkAt(src, c->next(), end); c && !(found && exifFound) && ++walked < kMaxChunks;
       c = chunkAt(src, c->next(), end)) {
    if (c->is("ICCP") && header.icc.empty() && !found && c->size <= kMaxProfile) {
      if (std::optional<Bytes> icc = payloadOf(src, *c)) header.icc = std::move(*icc);
    } else if (c->is("EXIF") && !exifFound) {
      exifFound = true;
      if (c->size > kMaxExif) continue;
      if (std::optional<Bytes> exif = payloadOf(src, *c)) info.orientation = readExif(exif->data(), exif->size()).orientation;
    } else if (found) {
      continue;
    } else if (c->is("ANMF")) {
      // x / 2, y / 2, width - 1, height - 1 (24 bits each), duration, flags; then the frame's chunks.
      std::uint8_t h[16];
      if (c->size < sizeof h || !src.readAt(c->payload(), h, sizeof h)) return false;
      Frame placed;
      if (!findFrameData(src, c->payload() + sizeof h, c->end(), placed) ||
          placed.width != 1 + le24(h + 6) || placed.height != 1 + le24(h + 9)) {
        return false;
      }
      placed.x = 2 * le24(h);
      placed.y = 2 * le24(h + 3);
      frame = placed;
      found = true;
    } else if (c->is("ALPH") || c->is("VP8 ") || c->is("VP8L")) {
      // A still image: its frame fills the canvas from its top left corner.
      if (!findFrameData(src, c->offset, end, frame)) return false;
      found = true;
    }
  }
  return found && std::uint64_t{frame.x} + frame.width <= info.pixelWidth &&
         std::uint64_t{frame.y} + frame.height <= info.pixelHeight;
}

class WebpImage final : public Image {
 public:
  WebpImage(std::shared_ptr<const Source> source, WebpHeader header)
      : source_(std::move(source)), icc_(std::move(header.icc)), frame_(header.frame) {
    info_ = header.info;
  }

  std::optional<Bitmap> decode() const override {
    std::optional<Bitmap> bitmap = decodeCanvas(info_.pixelWidth, info_.pixelHeight);
    if (bitmap) bitmap->iccProfile = icc_;
    return bitmap;
  }

 protected:
  bool streamArgb(ArgbSink& sink, std::uint32_t width, std::uint32_t height) const override {
    const double pixels = double(info_.pixelWidth) * info_.pixelHeight;
    if (pixels * 4 <= double(kWholeBytes)) return Image::streamArgb(sink, width, height);
    // Along each side: as many pixels as kWholeBytes of the image's shape hold, but no fewer than
    // asked for, no more than twice that, and never more than stored.
    const double fit = std::sqrt(double(kWholeBytes) / 4 / pixels);
    auto side = [fit](std::uint32_t stored, std::uint32_t wanted) {
      const std::uint64_t most = std::min<std::uint64_t>(stored, std::uint64_t{wanted} * 2);
      return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(std::llround(stored * fit), std::min<std::uint64_t>(wanted, most), most));
    };
    const std::uint32_t w = side(info_.pixelWidth, width), h = side(info_.pixelHeight, height);
    std::optional<Bitmap> canvas = decodeCanvas(w, h);
    if (!canvas || !sink.start(w, h)) return false;
    std::vector<std::uint32_t> words(w);
    for (std::uint32_t y = 0; y < h; ++y) {
      argbRow(canvas->pixels.data() + y * canvas->stride, canvas->channels, 1, w, words.data());
      if (!sink.row(words.data())) return false;
    }
    return true;
  }

 private:
  // The first frame on a canvas of `width` x `height` (the canvas as stored, or smaller),
  // transparent where the frame does not reach.
  std::optional<Bitmap> decodeCanvas(std::uint32_t width, std::uint32_t height) const {
    const Frame& f = frame_;
    const bool whole = f.x == 0 && f.y == 0 && f.width == info_.pixelWidth && f.height == info_.pixelHeight;
    const int channels = whole && !f.alpha ? 3 : 4;
    // The frame's place on this canvas.
    auto at = [](std::uint32_t v, std::uint32_t to, std::uint32_t from) {
      return static_cast<std::uint32_t>(std::llround(double(v) * to / from));
    };
    const std::uint32_t x0 = std::min(at(f.x, width, info_.pixelWidth), width - 1);
    const std::uint32_t y0 = std::min(at(f.y, height, info_.pixelHeight), height - 1);
    const std::uint32_t x1 = std::clamp(at(f.x + f.width, width, info_.pixelWidth), x0 + 1, width);
    const std::uint32_t y1 = std::clamp(at(f.y + f.height, height, info_.pixelHeight), y0 + 1, height);
    std::optional<Bitmap> canvas = allocateBitmap(width, height, channels, 8);
    if (!canvas) return std::nullopt;

    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return std::nullopt;
    config.options.use_scaling = x1 - x0 != f.width || y1 - y0 != f.height;
    config.options.scaled_width = static_cast<int>(x1 - x0);
    config.options.scaled_height = static_cast<int>(y1 - y0);
    config.output.colorspace = channels == 3 ? MODE_RGB : MODE_RGBA;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = canvas->pixels.data() + std::size_t{y0} * canvas->stride + std::size_t{x0} * channels;
    config.output.u.RGBA.stride = static_cast<int>(canvas->stride);
    config.output.u.RGBA.size = (std::size_t{y1 - y0} - 1) * canvas->stride + std::size_t{x1 - x0} * channels;
    WebPIDecoder* decoder = WebPIDecode(nullptr, 0, &config);
    if (!decoder) return std::nullopt;
    VP8StatusCode status = VP8_STATUS_NOT_ENOUGH_DATA;
    try {
      Bytes piece(kPiece);
      for (std::uint64_t done = 0; done < f.size && status != VP8_STATUS_OK;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, f.size - done));
        if (!source_->readAt(f.offset + done, piece.data(), n)) break;
        done += n;
        status = WebPIAppend(decoder, piece.data(), n);
        if (status != VP8_STATUS_OK && status != VP8_STATUS_SUSPENDED) break;
      }
    } catch (const std::bad_alloc&) {
      status = VP8_STATUS_OUT_OF_MEMORY;
    }
    WebPIDelete(decoder);
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK) return std::nullopt;
    return canvas;
  }

  std::shared_ptr<const Source> source_;
  Bytes icc_;
  Frame frame_;
};

}  // namespace

std::unique_ptr<Image> openWebp(std::shared_ptr<const Source> source) {
  WebpHeader header;
  header.info.format = Format::Webp;
  if (!readHeader(*source, header) || !withinPixelLimit(header.info.pixelWidth, header.info.pixelHeight)) {
    return nullptr;
  }
  return std::make_unique<WebpImage>(std::move(source), std::move(header));
}

}  // namespace platform::image::detail
