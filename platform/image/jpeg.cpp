// JPEG: the file up to its end-of-image marker kept as stored; metadata from its header segments, pixels through
// libjpeg-turbo.

#include <csetjmp>
#include <cstdio>
#include <cstring>
// jpeglib.h needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <vector>

#include "platform/image/detail.hpp"
#include "platform/image/resample.hpp"

namespace platform::image::detail {
namespace {

constexpr int kMaxScans = 1000;  // a progressive file with more scans is a denial of service

struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
  bool damaged = false;  // a warning that means the data is corrupt or cut short
};

void onError(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

void onMessage(j_common_ptr cinfo, int level) {
  if (level >= 0) return;  // trace messages
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  switch (err->base.msg_code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_MUST_RESYNC:
      err->damaged = true;
      break;
    default:
      break;  // harmless: extraneous bytes, unknown JFIF revision, odd ICC chunk numbering
  }
}

void onProgress(j_common_ptr cinfo) {
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->input_scan_number > kMaxScans) onError(cinfo);
}

void quiet(j_common_ptr) {}

struct Decompressor {
  jpeg_decompress_struct cinfo{};
  ErrorManager err{};
  jpeg_progress_mgr progress{};

  Decompressor() {
    cinfo.err = jpeg_std_error(&err.base);
    err.base.error_exit = onError;
    err.base.emit_message = onMessage;
    err.base.output_message = quiet;
    progress.progress_monitor = onProgress;
  }
  ~Decompressor() { jpeg_destroy_decompress(&cinfo); }
  Decompressor(const Decompressor&) = delete;
  Decompressor& operator=(const Decompressor&) = delete;
};

// What the header pass finds; the bytes join `stored` when the image is made.
struct JpegHeader {
  Info info;
  JpegData stored;
};

// Sets `d` to read `bytes`. Called after the caller's setjmp, like startRowsGuarded: libjpeg's
// errors jump back there, so neither owns anything.
void openGuarded(Decompressor* d, const Bytes* bytes) {
  jpeg_create_decompress(&d->cinfo);
  d->cinfo.progress = &d->progress;
  jpeg_mem_src(&d->cinfo, bytes->data(), static_cast<unsigned long>(bytes->size()));
}

// Opens `bytes` and reads the header, for decoding a row at a time: false as well for data in
// several scans beyond the pixel limit, held whole as coefficients (as large as the image's pixels).
bool startRowsGuarded(Decompressor* d, const Bytes* bytes) {
  openGuarded(d, bytes);
  if (jpeg_read_header(&d->cinfo, TRUE) != JPEG_HEADER_OK) return false;
  return !jpeg_has_multiple_scans(&d->cinfo) ||
         withinPixelLimit(d->cinfo.image_width, d->cinfo.image_height);
}

// Reads the header segments. Runs between setjmp and a possible longjmp, so it owns nothing.
bool readHeaderGuarded(Decompressor* d, const Bytes* bytes, JpegHeader* out) {
  if (setjmp(d->err.jump)) return false;
  openGuarded(d, bytes);
  jpeg_save_markers(&d->cinfo, JPEG_APP0 + 1, 0xffff);
  jpeg_save_markers(&d->cinfo, JPEG_APP0 + 2, 0xffff);
  if (jpeg_read_header(&d->cinfo, TRUE) != JPEG_HEADER_OK) return false;
  out->info.pixelWidth = d->cinfo.image_width;
  out->info.pixelHeight = d->cinfo.image_height;
  out->stored.components = d->cinfo.num_components;
  out->stored.adobeInverted = d->cinfo.saw_Adobe_marker && d->cinfo.num_components == 4;
  return true;
}

// ICC profiles bigger than one segment are split over numbered APP2 chunks.
Bytes joinIcc(jpeg_saved_marker_ptr markers) {
  static const char kTag[12] = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};
  std::vector<jpeg_saved_marker_ptr> parts(256, nullptr);
  int count = 0;
  for (auto m = markers; m; m = m->next) {
    if (m->marker != JPEG_APP0 + 2 || m->data_length < 14 || std::memcmp(m->data, kTag, 12) != 0) {
      continue;
    }
    int seq = m->data[12];
    if (count == 0) count = m->data[13];
    if (seq < 1 || seq > count || m->data[13] != count || parts[seq]) return {};
    parts[seq] = m;
  }
  Bytes icc;
  for (int i = 1; i <= count; ++i) {
    if (!parts[i]) return {};
    icc.insert(icc.end(), parts[i]->data + 14, parts[i]->data + parts[i]->data_length);
  }
  return icc;
}

// The JFIF density, when it is one in dots per inch or centimetre; false when it records none.
bool readDensity(const jpeg_decompress_struct& cinfo, Info& info) {
  if (!cinfo.saw_JFIF_marker || (cinfo.density_unit != 1 && cinfo.density_unit != 2)) return false;
  if (cinfo.X_density == 0 || cinfo.Y_density == 0) return false;
  double perInch = cinfo.density_unit == 2 ? 2.54 : 1.0;
  info.dpiX = usableDpi(cinfo.X_density * perInch);
  info.dpiY = usableDpi(cinfo.Y_density * perInch);
  return true;
}

// Naive CMYK to RGB: Adobe files store the inks inverted, which is what this expects.
std::array<std::uint32_t, 3> rgbOfCmyk(const std::uint8_t* cmyk, bool inverted) {
  const std::uint32_t k = inverted ? cmyk[3] : 255u - cmyk[3];
  std::array<std::uint32_t, 3> rgb;
  for (int c = 0; c < 3; ++c) {
    const std::uint32_t v = inverted ? cmyk[c] : 255u - cmyk[c];
    rgb[c] = (v * k + 127) / 255;
  }
  return rgb;
}

// Decodes into `bitmap`; CMYK rows go through `scratchRow` (four bytes a pixel).
bool decodeGuarded(Decompressor* d, const Bytes* bytes, Bitmap* bitmap, Bytes* scratchRow) {
  if (setjmp(d->err.jump)) return false;
  openGuarded(d, bytes);
  if (jpeg_read_header(&d->cinfo, TRUE) != JPEG_HEADER_OK) return false;
  const int components = d->cinfo.num_components;
  d->cinfo.out_color_space = components == 1 ? JCS_GRAYSCALE : components == 4 ? JCS_CMYK : JCS_RGB;
  jpeg_start_decompress(&d->cinfo);
  if (d->cinfo.output_width != bitmap->width || d->cinfo.output_height != bitmap->height ||
      d->cinfo.output_components != bitmap->channels + (components == 4 ? 1 : 0)) {
    return false;
  }
  if (components == 4 && scratchRow->size() < std::size_t{bitmap->width} * 4) return false;
  std::uint8_t* scratch = scratchRow->data();
  while (d->cinfo.output_scanline < d->cinfo.output_height) {
    const JDIMENSION y = d->cinfo.output_scanline;
    std::uint8_t* row = bitmap->pixels.data() + y * bitmap->stride;
    JSAMPROW target = components == 4 ? scratch : row;
    if (jpeg_read_scanlines(&d->cinfo, &target, 1) != 1) return false;
    if (components == 4) {
      const bool inverted = d->cinfo.saw_Adobe_marker;
      for (std::uint32_t x = 0; x < bitmap->width; ++x) {
        const std::array<std::uint32_t, 3> rgb = rgbOfCmyk(scratch + x * 4, inverted);
        for (int c = 0; c < 3; ++c) row[x * 3 + c] = static_cast<std::uint8_t>(rgb[c]);
      }
    }
  }
  jpeg_finish_decompress(&d->cinfo);
  return !d->err.damaged;
}

// Reads every block of the data at an eighth of its size, through one row.
bool checkGuarded(Decompressor* d, const Bytes* bytes, Bytes* row) {
  if (setjmp(d->err.jump)) return false;
  if (!startRowsGuarded(d, bytes)) return false;
  d->cinfo.scale_num = 1;
  d->cinfo.scale_denom = 8;
  d->cinfo.dct_method = JDCT_IFAST;
  jpeg_start_decompress(&d->cinfo);
  row->resize(std::size_t{d->cinfo.output_width} * d->cinfo.output_components);
  JSAMPROW target = row->data();
  while (d->cinfo.output_scanline < d->cinfo.output_height) {
    if (jpeg_read_scanlines(&d->cinfo, &target, 1) != 1) return false;
  }
  jpeg_finish_decompress(&d->cinfo);
  return !d->err.damaged;
}

// Decodes at the smallest of libjpeg-turbo's scales (eighths) that is still at least `width` x
// `height`, a row at a time, each row handed on as ARGB words. Owns nothing (see decodeGuarded);
// `scratch` takes a row of CMYK or gray samples.
bool streamGuarded(Decompressor* d, const Bytes* bytes, std::uint32_t width, std::uint32_t height,
                   ArgbSink* sink, Bytes* scratch, std::vector<std::uint32_t>* words) {
  if (setjmp(d->err.jump)) return false;
  if (!startRowsGuarded(d, bytes)) return false;
  const double share = std::max(static_cast<double>(width) / d->cinfo.image_width,
                                static_cast<double>(height) / d->cinfo.image_height);
  d->cinfo.scale_num = static_cast<unsigned>(std::clamp(std::ceil(share * 8 - 1e-9), 1.0, 8.0));
  d->cinfo.scale_denom = 8;
  const int components = d->cinfo.num_components;
  // Colour rows come as the words themselves: B, G, R, A in memory on a little-endian machine.
  const bool direct = components == 3;
  d->cinfo.out_color_space = components == 1 ? JCS_GRAYSCALE : components == 4 ? JCS_CMYK
                             : std::endian::native == std::endian::little ? JCS_EXT_BGRA : JCS_EXT_ARGB;
  jpeg_start_decompress(&d->cinfo);
  const std::uint32_t w = d->cinfo.output_width, h = d->cinfo.output_height;
  words->resize(w);
  scratch->resize(std::size_t{w} * static_cast<std::size_t>(d->cinfo.output_components));
  if (!sink->start(w, h)) return false;
  const bool inverted = d->cinfo.saw_Adobe_marker;
  while (d->cinfo.output_scanline < h) {
    JSAMPROW target = direct ? reinterpret_cast<JSAMPROW>(words->data()) : scratch->data();
    if (jpeg_read_scanlines(&d->cinfo, &target, 1) != 1) return false;
    std::uint32_t* out = words->data();
    const std::uint8_t* s = scratch->data();
    if (components == 1) {
      for (std::uint32_t x = 0; x < w; ++x) out[x] = 0xFF000000u | s[x] * 0x010101u;
    } else if (components == 4) {
      for (std::uint32_t x = 0; x < w; ++x, s += 4) {
        const std::array<std::uint32_t, 3> rgb = rgbOfCmyk(s, inverted);
        out[x] = 0xFF000000u | rgb[0] << 16 | rgb[1] << 8 | rgb[2];
      }
    }
    if (!sink->row(out)) return false;
  }
  jpeg_finish_decompress(&d->cinfo);
  return !d->err.damaged;
}

class JpegImage final : public Image {
 public:
  JpegImage(Bytes bytes, JpegHeader header) : stored_(std::move(header.stored)) {
    stored_.bytes = std::move(bytes);
    info_ = header.info;
  }

  std::optional<Bitmap> decode() const override {
    const int channels = stored_.components == 1 ? 1 : 3;
    std::optional<Bitmap> bitmap = allocateBitmap(info_.pixelWidth, info_.pixelHeight, channels, 8);
    if (!bitmap) return std::nullopt;
    Bytes scratch(stored_.components == 4 ? std::size_t{info_.pixelWidth} * 4 : 0);
    Decompressor d;
    if (!decodeGuarded(&d, &stored_.bytes, &*bitmap, &scratch)) return std::nullopt;
    // A CMYK profile does not describe the RGB samples made here.
    if (stored_.components != 4) bitmap->iccProfile = stored_.iccProfile;
    return bitmap;
  }

  const JpegData* jpeg() const override { return &stored_; }

  bool streamArgb(ArgbSink& sink, std::uint32_t width, std::uint32_t height) const override {
    Bytes scratch;
    std::vector<std::uint32_t> words;
    Decompressor d;
    return streamGuarded(&d, &stored_.bytes, width, height, &sink, &scratch, &words);
  }
  bool jpegDataWhole() const override {
    Bytes row;
    Decompressor d;
    return checkGuarded(&d, &stored_.bytes, &row);
  }

 private:
  JpegData stored_;
};

bool readHeader(const Bytes& bytes, JpegHeader& header) {
  Decompressor d;
  if (!readHeaderGuarded(&d, &bytes, &header)) return false;
  const int components = header.stored.components;
  if (components != 1 && components != 3 && components != 4) return false;
  const bool jfifDensity = readDensity(d.cinfo, header.info);
  for (auto m = d.cinfo.marker_list; m; m = m->next) {
    if (m->marker == JPEG_APP0 + 1 && m->data_length >= 6 &&
        std::memcmp(m->data, "Exif\0\0", 6) == 0) {
      ExifFacts exif = readExif(m->data, m->data_length);
      header.info.orientation = exif.orientation;
      // The JFIF density wins; EXIF speaks when JFIF records none.
      if (!jfifDensity && exif.dpiX) {
        header.info.dpiX = usableDpi(*exif.dpiX);
        header.info.dpiY = usableDpi(*exif.dpiY);
      }
      break;
    }
  }
  header.stored.iccProfile = joinIcc(d.cinfo.marker_list);
  return true;
}

// Where the image ends in the bytes read so far: just past its end-of-image marker, found by
// walking the segments and the entropy-coded data; nullopt when the bytes end before it.
std::optional<std::size_t> endOfImage(const Bytes& bytes) {
  const std::size_t n = bytes.size();
  std::size_t i = 2;
  while (i < n) {
    const void* ff = std::memchr(bytes.data() + i, 0xFF, n - i);
    if (!ff) return std::nullopt;
    i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(ff) - bytes.data());
    while (i < n && bytes[i] == 0xFF) ++i;  // fill bytes
    if (i >= n) return std::nullopt;
    const std::uint8_t marker = bytes[i++];
    if (marker == 0xD9) return i;
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
    if (i + 2 > n) return std::nullopt;
    i += (static_cast<std::size_t>(bytes[i]) << 8) | bytes[i + 1];
    if (marker != 0xDA) continue;
    // Entropy-coded data runs to the next marker other than a stuffed zero or a restart.
    for (;;) {
      if (i >= n) return std::nullopt;
      const void* next = std::memchr(bytes.data() + i, 0xFF, n - i);
      if (!next) return std::nullopt;
      i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(next) - bytes.data());
      if (i + 1 >= n) return std::nullopt;
      const std::uint8_t after = bytes[i + 1];
      if (after == 0x00 || after == 0xFF || (after >= 0xD0 && after <= 0xD7)) {
        i += after == 0xFF ? 1 : 2;
        continue;
      }
      break;
    }
  }
  return std::nullopt;
}

// The file's bytes up to the end of the image, read in growing pieces, so that whatever follows
// the image is never read (a file without the marker is read whole, up to the usual bound).
std::optional<Bytes> readImageBytes(const Source& source) {
  constexpr std::uint64_t kFirst = 1u << 20, kMost = std::uint64_t{1} << 31;
  Bytes bytes;
  std::uint64_t want = std::min(source.size(), kFirst);
  for (;;) {
    if (want > kMost) return std::nullopt;
    const std::size_t had = bytes.size();
    bytes.resize(static_cast<std::size_t>(want));
    if (!source.readAt(had, bytes.data() + had, bytes.size() - had)) return std::nullopt;
    if (std::optional<std::size_t> end = endOfImage(bytes)) {
      bytes.resize(*end);
      bytes.shrink_to_fit();
      return bytes;
    }
    if (want == source.size()) return bytes;
    want = std::min(source.size(), want * 2);
  }
}

}  // namespace

std::unique_ptr<Image> openJpeg(std::shared_ptr<const Source> source) {
  std::optional<Bytes> bytes;
  try {
    bytes = readImageBytes(*source);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  if (!bytes) return nullptr;
  JpegHeader header;
  header.info.format = Format::Jpeg;
  // Only the side limit: the data as stored stays usable beyond the pixel limit.
  if (!readHeader(*bytes, header) || !withinSideLimit(header.info.pixelWidth, header.info.pixelHeight)) {
    return nullptr;
  }
  return std::make_unique<JpegImage>(std::move(*bytes), std::move(header));
}

}  // namespace platform::image::detail
