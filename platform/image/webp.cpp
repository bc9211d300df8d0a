// WebP: canvas size, EXIF and ICC chunks through the demuxer; pixels of the first frame.

#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>

#include "platform/image/detail.hpp"

namespace platform::image::detail {
namespace {

struct Demux {
  WebPDemuxer* d = nullptr;
  explicit Demux(const Bytes& bytes) {
    WebPData data{bytes.data(), bytes.size()};
    d = WebPDemux(&data);
  }
  ~Demux() { WebPDemuxDelete(d); }
  Demux(const Demux&) = delete;
  Demux& operator=(const Demux&) = delete;
};

Bytes chunk(WebPDemuxer* d, const char* fourcc) {
  WebPChunkIterator it;
  Bytes out;
  if (WebPDemuxGetChunk(d, fourcc, 1, &it)) {
    out.assign(it.chunk.bytes, it.chunk.bytes + it.chunk.size);
    WebPDemuxReleaseChunkIterator(&it);
  }
  return out;
}

class WebpImage final : public HeldImage {
 public:
  using HeldImage::HeldImage;

 private:
  std::optional<Bitmap> decodePixels(const Bytes& bytes) const override {
    Demux demux(bytes);
    if (!demux.d) return std::nullopt;
    WebPIterator frame;
    if (!WebPDemuxGetFrame(demux.d, 1, &frame)) return std::nullopt;
    std::optional<Bitmap> result = decodeFrame(frame);
    WebPDemuxReleaseIterator(&frame);
    return result;
  }

  // The first frame on the canvas; the canvas is transparent where the frame does not reach.
  std::optional<Bitmap> decodeFrame(const WebPIterator& frame) const {
    const std::uint32_t w = info_.pixelWidth, h = info_.pixelHeight;
    const bool whole = frame.x_offset == 0 && frame.y_offset == 0 &&
                       static_cast<std::uint32_t>(frame.width) == w &&
                       static_cast<std::uint32_t>(frame.height) == h;
    const int channels = whole && !frame.has_alpha ? 3 : 4;
    std::optional<Bitmap> canvas = allocateBitmap(w, h, channels, 8);
    if (!canvas) return std::nullopt;
    const std::uint8_t* data = frame.fragment.bytes;
    const std::size_t size = frame.fragment.size;
    if (whole) {
      auto* ok = channels == 3
                     ? WebPDecodeRGBInto(data, size, canvas->pixels.data(), canvas->pixels.size(),
                                         static_cast<int>(canvas->stride))
                     : WebPDecodeRGBAInto(data, size, canvas->pixels.data(), canvas->pixels.size(),
                                          static_cast<int>(canvas->stride));
      if (!ok) return std::nullopt;
      return canvas;
    }
    if (frame.x_offset < 0 || frame.y_offset < 0 || frame.width <= 0 || frame.height <= 0 ||
        static_cast<std::uint64_t>(frame.x_offset) + frame.width > w ||
        static_cast<std::uint64_t>(frame.y_offset) + frame.height > h) {
      return std::nullopt;
    }
    std::uint8_t* at = canvas->pixels.data() + std::size_t(frame.y_offset) * canvas->stride +
                       std::size_t(frame.x_offset) * 4;
    std::size_t span =
        (std::size_t(frame.height) - 1) * canvas->stride + std::size_t(frame.width) * 4;
    if (!WebPDecodeRGBAInto(data, size, at, span, static_cast<int>(canvas->stride))) {
      return std::nullopt;
    }
    return canvas;
  }
};

bool readHeader(const Bytes& bytes, Header& header) {
  Demux demux(bytes);
  if (!demux.d) return false;
  header.info.pixelWidth = WebPDemuxGetI(demux.d, WEBP_FF_CANVAS_WIDTH);
  header.info.pixelHeight = WebPDemuxGetI(demux.d, WEBP_FF_CANVAS_HEIGHT);
  if (WebPDemuxGetI(demux.d, WEBP_FF_FRAME_COUNT) < 1) return false;
  Bytes exif = chunk(demux.d, "EXIF");
  if (!exif.empty()) header.info.orientation = readExif(exif.data(), exif.size()).orientation;
  header.icc = chunk(demux.d, "ICCP");
  return true;
}

}  // namespace

std::unique_ptr<Image> openWebp(std::shared_ptr<const Source> source) {
  // The RIFF header says where the file's data ends: nothing after it is read.
  std::uint8_t riff[8];
  std::uint64_t end = UINT64_MAX;
  if (source->readAt(0, riff, sizeof riff) && std::memcmp(riff, "RIFF", 4) == 0) {
    end = 8 + (std::uint64_t{riff[4]} | std::uint64_t{riff[5]} << 8 |
               std::uint64_t{riff[6]} << 16 | std::uint64_t{riff[7]} << 24);
  }
  return openWhole<WebpImage>(*source, Format::Webp, readHeader, false, end);
}

}  // namespace platform::image::detail
