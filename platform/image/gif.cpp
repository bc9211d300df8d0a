// GIF: the first frame, placed on the logical screen as a viewer shows it.

#include <gif_lib.h>

#include <algorithm>
#include <cstring>

#include "detail.hpp"

namespace platform::image::detail {
namespace {

struct MemoryReader {
  const Bytes* bytes;
  std::size_t position = 0;
};

int readMemory(GifFileType* gif, GifByteType* dst, int n) {
  auto* r = static_cast<MemoryReader*>(gif->UserData);
  std::size_t take =
      std::min<std::size_t>(static_cast<std::size_t>(n), r->bytes->size() - r->position);
  std::memcpy(dst, r->bytes->data() + r->position, take);
  r->position += take;
  return static_cast<int>(take);
}

struct Gif {
  MemoryReader reader;
  GifFileType* file = nullptr;
  explicit Gif(const Bytes& bytes) : reader{&bytes} {
    int error = 0;
    file = DGifOpen(&reader, readMemory, &error);
  }
  ~Gif() {
    int error = 0;
    if (file) DGifCloseFile(file, &error);
  }
  Gif(const Gif&) = delete;
  Gif& operator=(const Gif&) = delete;

  // Reads up to the first image descriptor, noting its transparent colour; false when there is
  // no frame or the stream is damaged.
  bool toFirstFrame(int* transparent) {
    *transparent = NO_TRANSPARENT_COLOR;
    for (;;) {
      GifRecordType type;
      if (DGifGetRecordType(file, &type) != GIF_OK) return false;
      if (type == IMAGE_DESC_RECORD_TYPE) return DGifGetImageDesc(file) == GIF_OK;
      if (type != EXTENSION_RECORD_TYPE) return false;
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(file, &code, &ext) != GIF_OK) return false;
      if (code == GRAPHICS_EXT_FUNC_CODE && ext) {
        GraphicsControlBlock gcb;
        if (DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK)
          *transparent = gcb.TransparentColor;
      }
      while (ext) {
        if (DGifGetExtensionNext(file, &ext) != GIF_OK) return false;
      }
    }
  }
};

// The frame's colour indices, rows top to bottom; interlaced frames come in four passes over
// the rows.
std::optional<Bytes> readIndices(GifFileType* file) {
  const GifImageDesc& frame = file->Image;
  if (std::uint64_t(frame.Width) * std::uint64_t(frame.Height) > kMaxPixels) return std::nullopt;
  Bytes indices;
  try {
    indices.resize(std::size_t(frame.Width) * std::size_t(frame.Height));
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  static const int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
  const int passes = frame.Interlace ? 4 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    const int start = frame.Interlace ? kStart[pass] : 0, step = frame.Interlace ? kStep[pass] : 1;
    for (int y = start; y < frame.Height; y += step) {
      if (DGifGetLine(file, indices.data() + std::size_t(y) * frame.Width, frame.Width) != GIF_OK) {
        return std::nullopt;
      }
    }
  }
  return indices;
}

// Paints the frame's opaque pixels onto the canvas; what lies outside the canvas is cut off.
void paint(const GifImageDesc& frame, const Bytes& indices, const ColorMapObject& map,
           int transparent, Bitmap& canvas) {
  const int channels = canvas.channels;
  for (int fy = 0; fy < frame.Height; ++fy) {
    const std::int64_t y = std::int64_t(frame.Top) + fy;
    if (y >= canvas.height) break;
    std::uint8_t* row = canvas.pixels.data() + std::size_t(y) * canvas.stride;
    for (int fx = 0; fx < frame.Width; ++fx) {
      const std::int64_t x = std::int64_t(frame.Left) + fx;
      if (x >= canvas.width) break;
      const int index = indices[std::size_t(fy) * frame.Width + fx];
      if (index == transparent) continue;  // stays transparent
      const GifColorType colour =
          index < map.ColorCount ? map.Colors[index] : GifColorType{0, 0, 0};
      std::uint8_t* p = row + std::size_t(x) * channels;
      p[0] = colour.Red;
      p[1] = colour.Green;
      p[2] = colour.Blue;
      if (channels == 4) p[3] = 255;
    }
  }
}

class GifImage final : public HeldImage {
 public:
  using HeldImage::HeldImage;

 private:
  std::optional<Bitmap> decodePixels(const Bytes& bytes) const override {
    Gif gif(bytes);
    int transparent = 0;
    if (!gif.file || !gif.toFirstFrame(&transparent)) return std::nullopt;
    const GifImageDesc& frame = gif.file->Image;
    const ColorMapObject* map = frame.ColorMap ? frame.ColorMap : gif.file->SColorMap;
    if (!map || frame.Width <= 0 || frame.Height <= 0) return std::nullopt;
    std::optional<Bytes> indices = readIndices(gif.file);
    if (!indices) return std::nullopt;

    // RGB when the frame covers the canvas and shows no transparent pixel.
    const std::uint32_t w = info_.pixelWidth, h = info_.pixelHeight;
    const bool covers = frame.Left == 0 && frame.Top == 0 && std::uint32_t(frame.Width) >= w &&
                        std::uint32_t(frame.Height) >= h;
    const bool usesTransparency =
        transparent != NO_TRANSPARENT_COLOR &&
        std::find(indices->begin(), indices->end(), GifByteType(transparent)) != indices->end();
    std::optional<Bitmap> canvas = allocateBitmap(w, h, covers && !usesTransparency ? 3 : 4, 8);
    if (!canvas) return std::nullopt;
    paint(frame, *indices, *map, transparent, *canvas);
    return canvas;
  }
};

bool readHeader(const Bytes& bytes, Header& header) {
  Gif gif(bytes);
  int transparent = 0;
  if (!gif.file || !gif.toFirstFrame(&transparent)) return false;
  const GifImageDesc& frame = gif.file->Image;
  if (frame.Width <= 0 || frame.Height <= 0) return false;
  // A logical screen of zero size is taken from the first frame, as viewers do.
  header.info.pixelWidth = gif.file->SWidth > 0 ? std::uint32_t(gif.file->SWidth)
                                                : std::uint32_t(frame.Left + frame.Width);
  header.info.pixelHeight = gif.file->SHeight > 0 ? std::uint32_t(gif.file->SHeight)
                                                  : std::uint32_t(frame.Top + frame.Height);
  return true;
}

}  // namespace

std::unique_ptr<Image> openGif(std::shared_ptr<const Source> source) {
  return openWhole<GifImage>(*source, Format::Gif, readHeader);
}

}  // namespace platform::image::detail
