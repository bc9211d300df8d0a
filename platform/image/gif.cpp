// GIF: the first frame, placed on the logical screen as a viewer shows it.

#include <gif_lib.h>

#include <algorithm>

#include "platform/image/detail.hpp"
#include "platform/image/resample.hpp"

namespace platform::image::detail {
namespace {

// giflib reads the source from its start through a small buffer, and only as far as the first
// frame: later frames and whatever follows the image are never read.
constexpr std::size_t kReadBuffer = 16u << 10;

int readSource(GifFileType* gif, GifByteType* dst, int n) {
  if (n <= 0) return 0;
  return static_cast<int>(
      static_cast<SequentialReader*>(gif->UserData)->read(dst, static_cast<std::size_t>(n)));
}

struct Gif {
  SequentialReader reader;
  GifFileType* file = nullptr;
  explicit Gif(const Source& source) : reader(source, kReadBuffer) {
    int error = 0;
    file = DGifOpen(&reader, readSource, &error);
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

  // toFirstFrame(), then the frame's colours (its own map, else the global one); nullptr as well
  // when there is none or the frame is empty.
  const ColorMapObject* firstFrameColours(int* transparent) {
    if (!file || !toFirstFrame(transparent)) return nullptr;
    const GifImageDesc& frame = file->Image;
    if (frame.Width <= 0 || frame.Height <= 0) return nullptr;
    return frame.ColorMap ? frame.ColorMap : file->SColorMap;
  }
};

// An interlaced frame's rows come in four passes: from these rows, at these steps.
constexpr int kPassStart[] = {0, 4, 2, 1}, kPassStep[] = {8, 8, 4, 2};

// A colour index past the end of the map is black.
GifColorType colourOf(const ColorMapObject& map, int index) {
  return index < map.ColorCount ? map.Colors[index] : GifColorType{0, 0, 0};
}

// Reads the frame row by row and paints its opaque pixels onto an RGBA canvas; what lies
// outside the canvas is read and dropped, so that the memory needed is the canvas's and one row,
// whatever size the frame declares. Interlaced frames come in four passes over the rows.
// `sawTransparent` tells whether a transparent pixel landed on the canvas.
bool paintFrame(GifFileType* file, const ColorMapObject& map, int transparent, Bitmap& canvas,
                bool* sawTransparent) {
  const GifImageDesc& frame = file->Image;
  if (std::uint64_t(frame.Width) * std::uint64_t(frame.Height) > kMaxPixels) return false;
  Bytes row(std::size_t(frame.Width));
  const int passes = frame.Interlace ? 4 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    const int start = frame.Interlace ? kPassStart[pass] : 0;
    const int step = frame.Interlace ? kPassStep[pass] : 1;
    for (int fy = start; fy < frame.Height; fy += step) {
      if (DGifGetLine(file, row.data(), frame.Width) != GIF_OK) return false;
      const std::int64_t y = std::int64_t(frame.Top) + fy;
      if (y >= canvas.height) continue;
      std::uint8_t* out = canvas.pixels.data() + std::size_t(y) * canvas.stride;
      for (int fx = 0; fx < frame.Width; ++fx) {
        const std::int64_t x = std::int64_t(frame.Left) + fx;
        if (x >= canvas.width) break;
        const int index = row[std::size_t(fx)];
        if (index == transparent) {  // stays transparent
          *sawTransparent = true;
          continue;
        }
        const GifColorType colour = colourOf(map, index);
        std::uint8_t* p = out + std::size_t(x) * 4;
        p[0] = colour.Red;
        p[1] = colour.Green;
        p[2] = colour.Blue;
        p[3] = 255;
      }
    }
  }
  return true;
}

// Drops the alpha channel of an RGBA bitmap in place.
void toRgb(Bitmap& b) {
  std::uint8_t* out = b.pixels.data();
  const std::uint8_t* in = b.pixels.data();
  for (std::size_t n = std::size_t(b.width) * b.height; n > 0; --n, in += 4, out += 3) {
    out[0] = in[0];
    out[1] = in[1];
    out[2] = in[2];
  }
  b.channels = 3;
  b.stride = std::size_t(b.width) * 3;
  b.pixels.resize(b.stride * b.height);
}

class GifImage final : public SourcedImage {
 public:
  using SourcedImage::SourcedImage;

  // The canvas a row at a time, transparent where the frame does not reach: the memory needed is
  // a canvas row and the frame's (one row of it, or all of it when interlaced), whatever size
  // the canvas declares.
  bool streamArgb(ArgbSink& sink, std::uint32_t, std::uint32_t) const override {
    Gif gif(source());
    int transparent = 0;
    const ColorMapObject* map = gif.firstFrameColours(&transparent);
    if (!map) return false;
    const GifImageDesc& frame = gif.file->Image;
    if (std::uint64_t(frame.Width) * std::uint64_t(frame.Height) > kMaxPixels) return false;
    const std::uint32_t w = info_.pixelWidth, h = info_.pixelHeight;
    std::vector<std::uint32_t> words(w);
    const std::size_t frameWidth = std::size_t(frame.Width);
    // An interlaced frame's rows are held whole, then read out in order.
    Bytes indices(frame.Interlace ? frameWidth * std::size_t(frame.Height) : frameWidth);
    if (frame.Interlace) {
      for (int pass = 0; pass < 4; ++pass) {
        for (int fy = kPassStart[pass]; fy < frame.Height; fy += kPassStep[pass]) {
          if (DGifGetLine(gif.file, indices.data() + std::size_t(fy) * frameWidth, frame.Width) != GIF_OK) {
            return false;
          }
        }
      }
    }
    if (!sink.start(w, h)) return false;
    const std::int64_t top = frame.Top, bottom = top + frame.Height;
    for (std::uint32_t y = 0; y < h; ++y) {
      std::fill(words.begin(), words.end(), 0u);
      if (y >= top && y < bottom) {
        const std::uint8_t* row = indices.data();
        if (frame.Interlace) {
          row += std::size_t(y - top) * frameWidth;
        } else if (DGifGetLine(gif.file, indices.data(), frame.Width) != GIF_OK) {
          return false;
        }
        for (int fx = 0; fx < frame.Width; ++fx) {
          const std::int64_t x = std::int64_t(frame.Left) + fx;
          if (x >= w) break;
          const int index = row[fx];
          if (index == transparent) continue;
          const GifColorType colour = colourOf(*map, index);
          words[std::size_t(x)] = 0xFF000000u | std::uint32_t{colour.Red} << 16 |
                                  std::uint32_t{colour.Green} << 8 | colour.Blue;
        }
      }
      if (!sink.row(words.data())) return false;
    }
    // The rest of a frame that hangs below the canvas is read all the same, so that damage there
    // is found as decode() finds it.
    for (std::int64_t y = std::max<std::int64_t>(top, h); !frame.Interlace && y < bottom; ++y) {
      if (DGifGetLine(gif.file, indices.data(), frame.Width) != GIF_OK) return false;
    }
    return true;
  }

 private:
  std::optional<Bitmap> decodePixels(const Source& source) const override {
    Gif gif(source);
    int transparent = 0;
    const ColorMapObject* map = gif.firstFrameColours(&transparent);
    if (!map) return std::nullopt;
    const GifImageDesc& frame = gif.file->Image;
    const std::uint32_t w = info_.pixelWidth, h = info_.pixelHeight;
    std::optional<Bitmap> canvas = allocateBitmap(w, h, 4, 8);
    if (!canvas) return std::nullopt;
    bool sawTransparent = false;
    if (!paintFrame(gif.file, *map, transparent, *canvas, &sawTransparent)) return std::nullopt;
    // RGB when the frame covers the canvas and shows no transparent pixel.
    const bool covers = frame.Left == 0 && frame.Top == 0 && std::uint32_t(frame.Width) >= w &&
                        std::uint32_t(frame.Height) >= h;
    if (covers && !sawTransparent) toRgb(*canvas);
    return canvas;
  }
};

bool readHeader(const Source& source, Header& header) {
  Gif gif(source);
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
  return openSourced<GifImage>(std::move(source), Format::Gif, readHeader);
}

}  // namespace platform::image::detail
