// TIFF: the first page. Plain 8- and 16-bit gray and RGB strips are read as they are, 32-bit
// floating-point ones mapped to 16 bits; every other layout goes through libtiff's RGBA
// conversion (a band of strips or tiles at a time where a caller wants it scaled). 16-bit CMYK
// strips, which that conversion refuses, are read as CMYK on request, and made into RGB a
// scanline at a time where a caller wants them scaled.

#include <tiffio.h>

#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/image/detail.hpp"
#include "platform/image/resample.hpp"

namespace platform::image::detail {
namespace {

// libtiff reads the source through these callbacks, unmapped: it asks for the directories and
// the strips or tiles it decodes, and nothing else of the file is read.
struct Handle {
  const Source* source;
  std::uint64_t position = 0;
};

tmsize_t readProc(thandle_t h, void* dst, tmsize_t n) {
  auto* handle = static_cast<Handle*>(h);
  const std::uint64_t size = handle->source->size();
  if (n <= 0 || handle->position >= size) return 0;
  const auto take = static_cast<std::size_t>(
      std::min<std::uint64_t>(static_cast<std::uint64_t>(n), size - handle->position));
  if (!handle->source->readAt(handle->position, dst, take)) return -1;
  handle->position += take;
  return static_cast<tmsize_t>(take);
}

tmsize_t writeProc(thandle_t, void*, tmsize_t) { return -1; }

toff_t seekProc(thandle_t h, toff_t offset, int whence) {
  auto* handle = static_cast<Handle*>(h);
  switch (whence) {
    case SEEK_SET:
      handle->position = offset;
      break;
    case SEEK_CUR:
      handle->position += offset;
      break;
    case SEEK_END:
      handle->position = handle->source->size() + offset;
      break;
    default:
      return static_cast<toff_t>(-1);
  }
  return handle->position;
}

int closeProc(thandle_t) { return 0; }
toff_t sizeProc(thandle_t h) { return static_cast<Handle*>(h)->source->size(); }
int mapProc(thandle_t, void**, toff_t*) { return 0; }
void unmapProc(thandle_t, void*, toff_t) {}

int silent(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// An open TIFF over a source, with libtiff's messages kept quiet.
// A file's own fields (tile and strip sizes) decide how much libtiff allocates, not the image's
// size: a few hundred bytes can declare a tile of gigabytes around an image of a few pixels. So
// no single allocation may exceed what the image needs: its pixels at 16-bit RGBA, or a little
// room for the fields when only those are read.
constexpr std::uint64_t kFieldRoom = std::uint64_t{64} << 20;
std::uint64_t largestFor(std::uint32_t w, std::uint32_t h) {
  return std::max<std::uint64_t>(std::uint64_t{16} << 20, std::uint64_t{w} * h * 8);
}

struct Tiff {
  Handle handle;
  TIFF* tif = nullptr;
  Bytes rawBuffer;  // when one is handed to libtiff for its raw data

  // `largest`: the most libtiff may allocate at once.
  Tiff(const Source& source, std::uint64_t largest) : handle{&source} {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) return;
    TIFFOpenOptionsSetErrorHandlerExtR(options, silent, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, silent, nullptr);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(largest));
    // "m": no mapping asked for.
    tif = TIFFClientOpenExt("image", "rm", &handle, readProc, writeProc, seekProc, closeProc,
                            sizeProc, mapProc, unmapProc, options);
    TIFFOpenOptionsFree(options);
  }
  ~Tiff() {
    if (tif) TIFFClose(tif);
  }
  Tiff(const Tiff&) = delete;
  Tiff& operator=(const Tiff&) = delete;

  std::uint16_t field16(ttag_t tag) const {
    std::uint16_t value = 0;
    TIFFGetFieldDefaulted(tif, tag, &value);
    return value;
  }

  // Open, with an image of `width` x `height` first.
  bool holds(std::uint32_t width, std::uint32_t height) const {
    std::uint32_t w = 0, h = 0;
    return tif && TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w) &&
           TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h) && w == width && h == height;
  }

  // How many extra samples (alpha or others) each pixel has; `types` gets what each one is.
  std::uint16_t extraSamples(const std::uint16_t** types = nullptr) const {
    std::uint16_t count = 0;
    std::uint16_t* list = nullptr;
    TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &count, &list);
    if (types) *types = list;
    return count;
  }
};

// What the readers of gray and RGB look at in a directory's samples.
struct Layout {
  std::uint16_t bits = 0;
  std::uint16_t samples = 0;
  int colours = 0;  // 3 for RGB, 1 for gray, 0 for anything else
  std::uint16_t extraCount = 0;
  const std::uint16_t* extraTypes = nullptr;

  explicit Layout(const Tiff& t) {
    bits = t.field16(TIFFTAG_BITSPERSAMPLE);
    samples = t.field16(TIFFTAG_SAMPLESPERPIXEL);
    const std::uint16_t photometric = t.field16(TIFFTAG_PHOTOMETRIC);
    colours = photometric == PHOTOMETRIC_RGB ? 3 : photometric == PHOTOMETRIC_MINISBLACK ? 1 : 0;
    extraCount = t.extraSamples(&extraTypes);
  }

  // Gray or RGB, with one extra sample or none, recorded as extra.
  bool grayOrRgb() const {
    return colours != 0 && (samples == colours || samples == colours + 1) &&
           extraCount == samples - colours;
  }
  bool associatedAlpha() const {
    return extraCount == 1 && extraTypes && extraTypes[0] == EXTRASAMPLE_ASSOCALPHA;
  }
};

// 16-bit samples as libtiff reads them (in the machine's order) put in big-endian order.
void toBigEndian16(Bytes& samples) {
  if constexpr (std::endian::native == std::endian::little) {
    for (std::size_t i = 0; i + 1 < samples.size(); i += 2) std::swap(samples[i], samples[i + 1]);
  }
}

// Floating-point samples, nominally 0 to 1, mapped to 16 bits, big-endian.
bool isFloating(const Tiff& t) {
  return t.field16(TIFFTAG_SAMPLEFORMAT) == SAMPLEFORMAT_IEEEFP && t.field16(TIFFTAG_BITSPERSAMPLE) == 32;
}
void floatsTo16(const float* in, std::size_t n, std::uint8_t* out) {
  for (std::size_t i = 0; i < n; ++i) {
    const float v = in[i];
    const auto sample = static_cast<std::uint16_t>(
        v > 0.0f ? (v < 1.0f ? v * 65535.0f + 0.5f : 65535.0f) : 0.0f);  // NaN is 0
    out[2 * i] = static_cast<std::uint8_t>(sample >> 8);
    out[2 * i + 1] = static_cast<std::uint8_t>(sample);
  }
}

// 16-bit CMYK with no extra samples, which libtiff's RGBA conversion does not read.
bool cmyk16(const Tiff& t) {
  return t.field16(TIFFTAG_PHOTOMETRIC) == PHOTOMETRIC_SEPARATED && t.field16(TIFFTAG_INKSET) == INKSET_CMYK &&
         t.field16(TIFFTAG_SAMPLESPERPIXEL) == 4 && t.extraSamples() == 0 &&
         t.field16(TIFFTAG_BITSPERSAMPLE) == 16 && t.field16(TIFFTAG_SAMPLEFORMAT) == SAMPLEFORMAT_UINT;
}
// A row of 16-bit CMYK (big-endian) as opaque ARGB words: each ink's high byte taken from white,
// without the CMYK profile.
void cmykArgbRow(const std::uint8_t* row, std::uint32_t width, std::uint32_t* out) {
  for (std::uint32_t x = 0; x < width; ++x, row += 8) {
    const std::uint32_t white = 255u - row[6];
    auto ink = [white](std::uint32_t c) { return (255u - c) * white / 255u; };
    out[x] = 0xFF000000u | ink(row[0]) << 16 | ink(row[2]) << 8 | ink(row[4]);
  }
}

// 8- or 16-bit gray or RGB, one plane, in strips: each scanline is the bitmap row itself.
std::optional<Bitmap> readPlain(Tiff& t, std::uint32_t w, std::uint32_t h) {
  const Layout layout(t);
  const std::uint16_t bits = layout.bits, samples = layout.samples;
  const bool floating = isFloating(t);
  if (TIFFIsTiled(t.tif) || t.field16(TIFFTAG_PLANARCONFIG) != PLANARCONFIG_CONTIG ||
      !(floating || (t.field16(TIFFTAG_SAMPLEFORMAT) == SAMPLEFORMAT_UINT &&
                     (bits == 8 || bits == 16))) ||
      !layout.grayOrRgb()) {
    return std::nullopt;
  }
  std::optional<Bitmap> bitmap = allocateBitmap(w, h, samples, floating ? 16 : bits);
  const std::uint64_t lineBytes = bitmap ? std::uint64_t{bitmap->stride} * (floating ? 2 : 1) : 0;
  if (!bitmap || TIFFScanlineSize64(t.tif) != lineBytes) return std::nullopt;
  std::vector<float> line(floating ? std::size_t{w} * samples : 0);
  for (std::uint32_t y = 0; y < h; ++y) {
    std::uint8_t* row = bitmap->pixels.data() + std::size_t{y} * bitmap->stride;
    if (TIFFReadScanline(t.tif, floating ? static_cast<void*>(line.data()) : row, y, 0) < 0) {
      return std::nullopt;
    }
    floatsTo16(line.data(), line.size(), row);
  }
  if (bits == 16) toBigEndian16(bitmap->pixels);
  if (layout.associatedAlpha()) unpremultiply(*bitmap);
  return bitmap;
}

// 16-bit CMYK, one plane, in strips, with no extra samples: libtiff's RGBA conversion reads 8-bit
// CMYK only.
std::optional<Bitmap> readCmyk(Tiff& t, std::uint32_t w, std::uint32_t h) {
  if (TIFFIsTiled(t.tif) || !cmyk16(t) || t.field16(TIFFTAG_PLANARCONFIG) != PLANARCONFIG_CONTIG) {
    return std::nullopt;
  }
  std::optional<Bitmap> bitmap = allocateBitmap(w, h, 4, 16);
  if (!bitmap || TIFFScanlineSize64(t.tif) != bitmap->stride) return std::nullopt;
  for (std::uint32_t y = 0; y < h; ++y) {
    if (TIFFReadScanline(t.tif, bitmap->pixels.data() + std::size_t{y} * bitmap->stride, y, 0) < 0) {
      return std::nullopt;
    }
  }
  toBigEndian16(bitmap->pixels);
  bitmap->cmyk = true;
  return bitmap;
}

// Uncompressed tiles are refused by this libtiff's RGBA reader unless its buffer for the raw data
// is exactly a tile long, which the buffer it makes for itself when reading unmapped is not (it
// rounds the length up): hand it one of the right length.
bool setUpRawBuffer(Tiff& t, std::uint32_t w, std::uint32_t h) {
  if (!TIFFIsTiled(t.tif) || t.field16(TIFFTAG_COMPRESSION) != COMPRESSION_NONE) return true;
  const tmsize_t tileSize = TIFFTileSize(t.tif);
  if (tileSize <= 0 || std::uint64_t(tileSize) > largestFor(w, h)) return false;
  try {
    t.rawBuffer.resize(static_cast<std::size_t>(tileSize));
  } catch (const std::bad_alloc&) {
    return false;
  }
  return TIFFReadBufferSetup(t.tif, t.rawBuffer.data(), tileSize) != 0;
}

// The most bytes of RGBA words a band of rows read through libtiff's conversion takes.
constexpr std::uint64_t kBandBytes = std::uint64_t{32} << 20;

// The rows libtiff's conversion reads together: a strip's or a row of tiles' worth, so that each is
// decoded once; fewer where that would take more than kBandBytes, a multiple of 16 so that a band
// never splits subsampled chroma (at most 4 rows).
std::uint32_t bandRows(const Tiff& t, std::uint32_t w, std::uint32_t h) {
  std::uint32_t unit = 0;
  if (TIFFIsTiled(t.tif)) {
    TIFFGetField(t.tif, TIFFTAG_TILELENGTH, &unit);
  } else {
    TIFFGetFieldDefaulted(t.tif, TIFFTAG_ROWSPERSTRIP, &unit);
  }
  const std::uint64_t fit = std::max<std::uint64_t>(16, kBandBytes / (std::uint64_t{w} * 4) / 16 * 16);
  return static_cast<std::uint32_t>(std::min<std::uint64_t>({unit == 0 ? h : unit, fit, h}));
}

// Everything libtiff can turn into 8-bit RGBA, a band of rows at a time, as premultiplied ARGB
// words (what the conversion gives, colour times alpha). False, with nothing given to the sink,
// when libtiff cannot convert it at all (`converted` false).
bool streamConverted(Tiff& t, std::uint32_t w, std::uint32_t h, ArgbSink& sink, bool* converted) {
  char message[1024];
  *converted = TIFFRGBAImageOK(t.tif, message) != 0;
  if (!*converted || !setUpRawBuffer(t, w, h)) return false;
  TIFFRGBAImage img;
  if (!TIFFRGBAImageBegin(&img, t.tif, 0, message)) return false;
  // Asking for the file's own orientation keeps the rows as stored.
  img.req_orientation = t.field16(TIFFTAG_ORIENTATION);
  bool ok = false;
  try {
    const std::uint32_t band = bandRows(t, w, h);
    std::vector<std::uint32_t> raster(std::size_t{w} * band), words(w);
    ok = sink.start(w, h);
    for (std::uint32_t y = 0; ok && y < h; y += band) {
      const std::uint32_t rows = std::min(band, h - y);
      img.row_offset = static_cast<int>(y);
      img.col_offset = 0;
      ok = TIFFRGBAImageGet(&img, raster.data(), w, rows) != 0;
      for (std::uint32_t r = 0; ok && r < rows; ++r) {
        const std::uint32_t* in = raster.data() + std::size_t{r} * w;
        for (std::uint32_t x = 0; x < w; ++x) {
          const std::uint32_t p = in[x];
          words[x] = TIFFGetA(p) << 24 | TIFFGetR(p) << 16 | TIFFGetG(p) << 8 | TIFFGetB(p);
        }
        ok = sink.row(words.data());
      }
    }
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  TIFFRGBAImageEnd(&img);
  return ok;
}

// Everything else libtiff can turn into 8-bit RGBA (which it premultiplies).
std::optional<Bitmap> readConverted(Tiff& t, std::uint32_t w, std::uint32_t h, int orientation) {
  char message[1024];
  if (!TIFFRGBAImageOK(t.tif, message)) return std::nullopt;
  const bool alpha = t.extraSamples() > 0;
  std::optional<Bitmap> bitmap = allocateBitmap(w, h, alpha ? 4 : 3, 8);
  std::vector<std::uint32_t> raster;
  if (!bitmap) return std::nullopt;
  try {
    raster.resize(std::size_t{w} * h);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  if (!setUpRawBuffer(t, w, h)) return std::nullopt;
  // Asking for the file's own orientation keeps the rows as stored.
  if (!TIFFReadRGBAImageOriented(t.tif, w, h, raster.data(), orientation, 0)) return std::nullopt;
  std::uint8_t* out = bitmap->pixels.data();
  for (std::uint32_t p : raster) {
    *out++ = static_cast<std::uint8_t>(TIFFGetR(p));
    *out++ = static_cast<std::uint8_t>(TIFFGetG(p));
    *out++ = static_cast<std::uint8_t>(TIFFGetB(p));
    if (alpha) *out++ = static_cast<std::uint8_t>(TIFFGetA(p));
  }
  if (alpha) unpremultiply(*bitmap);
  return bitmap;
}

class TiffImage final : public SourcedImage {
 public:
  using SourcedImage::SourcedImage;

  // 8-, 16-bit and floating-point gray or RGB (straight alpha or none) and 16-bit CMYK, one
  // plane, in strips: a scanline at a time, so that the memory needed is a row and the strip
  // libtiff decodes it from. Every other layout libtiff converts to RGBA (tiles, planes, palettes,
  // 8-bit CMYK, YCbCr, other depths) a band of strips or of tiles at a time; the rest (floating
  // point with associated alpha) is decoded whole first.
  bool streamArgb(ArgbSink& sink, std::uint32_t width, std::uint32_t height) const override {
    const std::uint32_t w = info_.pixelWidth, h = info_.pixelHeight;
    Tiff t(source(), largestFor(w, h));
    if (!t.holds(w, h)) return false;
    const Layout layout(t);
    const std::uint16_t bits = layout.bits, samples = layout.samples;
    const bool floating = isFloating(t), cmyk = cmyk16(t);
    const bool plain = (floating || (t.field16(TIFFTAG_SAMPLEFORMAT) == SAMPLEFORMAT_UINT && (bits == 8 || bits == 16))) &&
                       layout.grayOrRgb() && !layout.associatedAlpha();
    const std::size_t values = std::size_t{w} * samples;
    if (TIFFIsTiled(t.tif) || t.field16(TIFFTAG_PLANARCONFIG) != PLANARCONFIG_CONTIG || !(plain || cmyk) ||
        TIFFScanlineSize64(t.tif) != values * (bits / 8)) {
      bool converted = false;
      const bool streamed = streamConverted(t, w, h, sink, &converted);
      return converted ? streamed : Image::streamArgb(sink, width, height);
    }
    // Samples of 8 or 16 bits (big-endian), floating point mapped to 16.
    const int sampleBytes = bits == 8 ? 1 : 2;
    Bytes line(values * sampleBytes);
    std::vector<float> floats(floating ? values : 0);
    std::vector<std::uint32_t> words(w);
    if (!sink.start(w, h)) return false;
    for (std::uint32_t y = 0; y < h; ++y) {
      if (TIFFReadScanline(t.tif, floating ? static_cast<void*>(floats.data()) : line.data(), y, 0) < 0) {
        return false;
      }
      if (floating) {
        floatsTo16(floats.data(), values, line.data());
      } else if (bits == 16) {
        toBigEndian16(line);
      }
      if (cmyk) {
        cmykArgbRow(line.data(), w, words.data());
      } else {
        argbRow(line.data(), samples, sampleBytes, w, words.data());
      }
      if (!sink.row(words.data())) return false;
    }
    return true;
  }

  std::optional<Bitmap> decodeCmyk() const override {
    const std::uint32_t w = info_.pixelWidth, h = info_.pixelHeight;
    Tiff t(source(), largestFor(w, h));
    if (!t.holds(w, h)) return std::nullopt;
    std::optional<Bitmap> bitmap = readCmyk(t, w, h);
    if (bitmap) bitmap->iccProfile = icc();
    return bitmap;
  }

 private:
  std::optional<Bitmap> decodePixels(const Source& source) const override {
    const std::uint32_t w = info_.pixelWidth, h = info_.pixelHeight;
    Tiff t(source, largestFor(w, h));
    if (!t.holds(w, h)) return std::nullopt;
    std::optional<Bitmap> bitmap = readPlain(t, w, h);
    if (bitmap) return bitmap;
    // The plain reader may have moved on in the file: start over.
    Tiff again(source, largestFor(w, h));
    if (!again.tif) return std::nullopt;
    return readConverted(again, w, h, again.field16(TIFFTAG_ORIENTATION));
  }
};

bool readHeader(const Source& source, Header& header) {
  Tiff t(source, kFieldRoom);
  if (!t.tif) return false;
  Info& info = header.info;
  if (!TIFFGetField(t.tif, TIFFTAG_IMAGEWIDTH, &info.pixelWidth) ||
      !TIFFGetField(t.tif, TIFFTAG_IMAGELENGTH, &info.pixelHeight)) {
    return false;
  }
  const std::uint16_t unit = t.field16(TIFFTAG_RESOLUTIONUNIT);
  float x = 0, y = 0;
  if ((unit == RESUNIT_INCH || unit == RESUNIT_CENTIMETER) &&
      TIFFGetField(t.tif, TIFFTAG_XRESOLUTION, &x) && TIFFGetField(t.tif, TIFFTAG_YRESOLUTION, &y)) {
    const double perInch = unit == RESUNIT_CENTIMETER ? 2.54 : 1.0;
    info.dpiX = usableDpi(x * perInch);
    info.dpiY = usableDpi(y * perInch);
  }
  const std::uint16_t orientation = t.field16(TIFFTAG_ORIENTATION);
  info.orientation = orientation >= 1 && orientation <= 8 ? orientation : 1;
  std::uint32_t iccSize = 0;
  void* iccData = nullptr;
  if (TIFFGetField(t.tif, TIFFTAG_ICCPROFILE, &iccSize, &iccData) && iccData) {
    auto* p = static_cast<const std::uint8_t*>(iccData);
    header.icc.assign(p, p + iccSize);
  }
  return true;
}

}  // namespace

std::unique_ptr<Image> openTiff(std::shared_ptr<const Source> source) {
  return openSourced<TiffImage>(std::move(source), Format::Tiff, readHeader);
}

}  // namespace platform::image::detail
