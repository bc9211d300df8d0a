// PNG: metadata from the chunks before the image data, the image data as stored on demand, and
// pixels through libpng.

#include <libdeflate.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/image/detail.hpp"
#include "platform/image/png_rows.hpp"
#include "platform/image/resample.hpp"

namespace platform::image::detail {
namespace {

constexpr std::uint32_t kMaxChunk = 0x7fffffffu;
constexpr std::size_t kMaxProfile = 16u << 20;
// The largest ancillary chunk read.
constexpr std::uint32_t kMaxKeptChunk = 8u << 20;
// An image of up to this many bytes of ARGB words is decoded whole where a caller wants it scaled.
constexpr std::uint64_t kWholeBytes = 64u << 20;

bool chunkIs(const std::uint8_t* type, const char* name) { return std::memcmp(type, name, 4) == 0; }

std::uint32_t crcOf(const std::uint8_t* type, const std::uint8_t* data, std::size_t size) {
  // libdeflate's CRC-32 (carry-less multiplication where the processor has it) is several
  // times zlib's on the image data.
  return libdeflate_crc32(libdeflate_crc32(0, type, 4), data, size);
}

// One zlib stream inflated whole, up to `limit` bytes.
std::optional<Bytes> inflateAll(const std::uint8_t* data, std::size_t size, std::size_t limit) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return std::nullopt;
  Bytes out;
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(size);
  int status = Z_OK;
  while (status == Z_OK) {
    if (out.size() >= limit) break;
    std::size_t have = out.size();
    out.resize(std::min(limit, have + 65536));
    z.next_out = out.data() + have;
    z.avail_out = static_cast<uInt>(out.size() - have);
    status = inflate(&z, Z_NO_FLUSH);
    out.resize(out.size() - z.avail_out);
  }
  inflateEnd(&z);
  if (status != Z_STREAM_END) return std::nullopt;
  return out;
}

bool validHeader(std::uint8_t depth, std::uint8_t colorType) {
  switch (colorType) {
    case 0:
      return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3:
      return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2:
    case 4:
    case 6:
      return depth == 8 || depth == 16;
    default:
      return false;
  }
}

struct Chunk {
  std::uint64_t offset = 0;  // of the length field
  std::uint32_t length = 0;
  std::uint8_t type[4] = {};
  std::uint64_t dataOffset() const { return offset + 8; }
  std::uint64_t next() const { return offset + 12 + length; }
};

// The chunk header at `offset`, when the whole chunk lies inside the source.
std::optional<Chunk> chunkAt(const Source& src, std::uint64_t offset) {
  std::uint8_t head[8];
  if (!src.readAt(offset, head, 8)) return std::nullopt;
  Chunk c;
  c.offset = offset;
  c.length = be32(head);
  std::memcpy(c.type, head + 4, 4);
  if (c.length > kMaxChunk || c.next() > src.size()) return std::nullopt;
  return c;
}

// A chunk's data, read and checked against its CRC.
std::optional<Bytes> readChunk(const Source& src, const Chunk& c) {
  Bytes data(c.length);
  std::uint8_t crc[4];
  if (!src.readAt(c.dataOffset(), data.data(), c.length) || !src.readAt(c.next() - 4, crc, 4) ||
      crcOf(c.type, data.data(), c.length) != be32(crc)) {
    return std::nullopt;
  }
  return data;
}

// libpng glue: silent on warnings, and errors leave through the jump buffer.
void onError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void onWarning(png_structp, png_const_charp) {}

// libpng is fed from the source through a buffer: it asks for a few kilobytes at a time.
constexpr std::size_t kReadBuffer = 256u << 10;

// libpng's read and info structs, given back together (either may be null when it could not be
// made).
struct PngRead {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, onError, onWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;

  PngRead() = default;
  ~PngRead() { png_destroy_read_struct(&png, &info, nullptr); }
  PngRead(const PngRead&) = delete;
  PngRead& operator=(const PngRead&) = delete;
};

void readFromSource(png_structp png, png_bytep dst, size_t n) {
  if (static_cast<SequentialReader*>(png_get_io_ptr(png))->read(dst, n) != n) png_error(png, "truncated");
}

bool allocateRows(png_uint_32 width, png_uint_32 height, int channels, int bitDepth, Bitmap* bitmap,
                  std::vector<png_bytep>* rows) {
  try {
    std::optional<Bitmap> made = allocateBitmap(width, height, channels, bitDepth);
    if (!made) return false;
    *bitmap = std::move(*made);
    rows->resize(height);
    for (png_uint_32 y = 0; y < height; ++y) {
      (*rows)[y] = bitmap->pixels.data() + std::size_t{y} * bitmap->stride;
    }
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// Reads the header through `reader` and asks for samples of 8 bits or more: palettes expanded, gray
// of fewer bits widened, tRNS made alpha. Called after the caller's setjmp, where libpng's errors
// jump back to.
void readInfoExpanded(png_structp png, png_infop info, SequentialReader* reader) {
  png_set_read_fn(png, reader, readFromSource);
  png_set_user_limits(png, kMaxSide, kMaxSide);
  png_set_chunk_malloc_max(png, 64u << 20);
  png_read_info(png, info);
  const int colorType = png_get_color_type(png, info);
  if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colorType == PNG_COLOR_TYPE_GRAY && png_get_bit_depth(png, info) < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
}

// The part of the decoding that libpng may jump out of: nothing in this frame owns memory; the
// bitmap and row table belong to the caller.
bool decodeGuarded(png_structp png, png_infop info, SequentialReader* reader, Bitmap* bitmap,
                   std::vector<png_bytep>* rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  readInfoExpanded(png, info, reader);
  png_uint_32 width = png_get_image_width(png, info);
  png_uint_32 height = png_get_image_height(png, info);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (!allocateRows(width, height, png_get_channels(png, info), png_get_bit_depth(png, info),
                    bitmap, rows)) {
    return false;
  }
  if (png_get_rowbytes(png, info) != bitmap->stride) return false;
  png_read_image(png, rows->data());
  png_read_end(png, nullptr);  // a file cut short after its image data is refused all the same
  return true;
}

// Reads the image a row at a time, each row handed on as ARGB words: samples of 16 bits cut to
// their high byte, palettes and low bit depths expanded, tRNS made alpha. The memory needed is
// that of two rows, whatever the image's size; an interlaced image's passes are handed on as they
// come, each row of a pass as a row of its grid (the sink then holds what it makes of them).
// Nothing in this frame owns memory (libpng may jump out of it); the buffers belong to the caller.
bool streamGuarded(png_structp png, png_infop info, SequentialReader* reader, ArgbSink* sink,
                   std::vector<std::uint8_t>* row, std::vector<std::uint32_t>* words) {
  if (setjmp(png_jmpbuf(png))) return false;
  readInfoExpanded(png, info, reader);
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  const bool interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
  png_set_strip_16(png);
  png_read_update_info(png, info);
  const int channels = png_get_channels(png, info);
  if (png_get_rowbytes(png, info) != std::size_t{width} * static_cast<std::size_t>(channels)) return false;
  row->resize(png_get_rowbytes(png, info));
  words->resize(width);
  if (interlaced) {
    // Without libpng's interlace handling each pass comes as rows of its own width.
    if (!sink->startGrid(width, height)) return false;
    for (int pass = 0; pass < 7; ++pass) {
      const png_uint_32 columns = PNG_PASS_COLS(width, pass), rows = PNG_PASS_ROWS(height, pass);
      if (columns == 0) continue;
      for (png_uint_32 r = 0; r < rows; ++r) {
        png_read_row(png, row->data(), nullptr);
        argbRow(row->data(), channels, 1, columns, words->data());
        const png_uint_32 y = PNG_PASS_START_ROW(pass) + (r << PNG_PASS_ROW_SHIFT(pass));
        if (!sink->gridRow(y, PNG_PASS_START_COL(pass), 1u << PNG_PASS_COL_SHIFT(pass), words->data(), columns)) {
          return false;
        }
      }
    }
    png_read_end(png, nullptr);
    return true;
  }
  if (!sink->start(width, height)) return false;
  for (png_uint_32 y = 0; y < height; ++y) {
    png_read_row(png, row->data(), nullptr);
    argbRow(row->data(), channels, 1, width, words->data());
    if (!sink->row(words->data())) return false;
  }
  png_read_end(png, nullptr);
  return true;
}

class PngImage final : public Image {
 public:
  PngImage(std::shared_ptr<const Source> source, const Info& info, PngData stored,
           std::uint64_t firstIdat)
      : source_(std::move(source)), stored_(std::move(stored)), firstIdat_(firstIdat) {
    info_ = info;
  }

  std::optional<Bitmap> decode() const override {
    // The common layouts inflate in one go, much faster than through libpng (bench/README.md); the
    // rest, and any data that does not decode that way, go through libpng.
    if (const PngData* stored = png(); stored != nullptr && stored->transparency.empty()) {
      if (std::optional<Bitmap> bitmap = decodePngRows(*stored, info_.pixelWidth, info_.pixelHeight)) return bitmap;
    }
    PngRead read;
    if (!read.info) return std::nullopt;
    SequentialReader reader(*source_, kReadBuffer);
    Bitmap bitmap;
    std::vector<png_bytep> rows;
    if (!decodeGuarded(read.png, read.info, &reader, &bitmap, &rows)) return std::nullopt;
    bitmap.iccProfile = stored_.iccProfile;
    return bitmap;
  }

  std::optional<ArgbBitmap> decodeArgb() const override {
    if (const PngData* stored = png(); stored != nullptr && stored->transparency.empty()) {
      if (std::optional<ArgbBitmap> argb = decodePngArgb(*stored, info_.pixelWidth, info_.pixelHeight)) return argb;
    }
    return Image::decodeArgb();
  }

  bool streamArgb(ArgbSink& sink, std::uint32_t width, std::uint32_t height) const override {
    // An image of moderate size decodes faster whole (decodeArgb()); a larger one a row (or a
    // row of a pass) at a time.
    const std::uint64_t argbBytes = std::uint64_t{info_.pixelWidth} * info_.pixelHeight * 4;
    if (withinPixelLimit(info_.pixelWidth, info_.pixelHeight) && argbBytes <= kWholeBytes) {
      return Image::streamArgb(sink, width, height);
    }
    PngRead read;
    if (!read.info) return false;
    SequentialReader reader(*source_, kReadBuffer);
    std::vector<std::uint8_t> row;
    std::vector<std::uint32_t> words;
    return streamGuarded(read.png, read.info, &reader, &sink, &row, &words);
  }

  const PngData* png() const override {
    std::call_once(idatOnce_, [this] { idatRead_ = readIdat(); });
    return idatRead_ ? &stored_ : nullptr;
  }

 private:
  // Reads the run of IDAT chunks, checking each one, and walks the chunk headers after it up to
  // IEND: everything up to IEND must be there, so that a file cut off at a chunk boundary is not
  // taken for a whole one, but nothing after IEND is read, and no other chunk's data.
  bool readIdat() const {
    try {
      std::vector<Chunk> run;
      std::uint64_t total = 0;
      bool inRun = true;
      std::optional<Chunk> c = chunkAt(*source_, firstIdat_);
      for (; c && !chunkIs(c->type, "IEND"); c = chunkAt(*source_, c->next())) {
        if (inRun && chunkIs(c->type, "IDAT")) {
          run.push_back(*c);
          total += c->length;
        } else {
          inRun = false;
        }
      }
      if (!c) return fail();
      LargeBuffer<std::uint8_t>& buffer = stored_.idat;
      buffer.resize(static_cast<std::size_t>(total));
      std::size_t at = 0;
      for (const Chunk& idat : run) {
        std::uint8_t crc[4];
        if (!source_->readAt(idat.dataOffset(), buffer.data() + at, idat.length) ||
            !source_->readAt(idat.next() - 4, crc, 4) ||
            crcOf(idat.type, buffer.data() + at, idat.length) != be32(crc)) {
          return fail();
        }
        at += idat.length;
      }
      return true;
    } catch (const std::bad_alloc&) {
      return fail();
    }
  }

  bool fail() const {
    stored_.idat = LargeBuffer<std::uint8_t>();
    return false;
  }

  std::shared_ptr<const Source> source_;
  mutable PngData stored_;
  std::uint64_t firstIdat_;
  mutable std::once_flag idatOnce_;
  mutable bool idatRead_ = false;
};

// The IHDR chunk, which must come first: size and the layout of the image data.
bool readIhdr(const Source& src, const Chunk& c, Info& info, PngData& stored) {
  if (!chunkIs(c.type, "IHDR") || c.length != 13) return false;
  std::optional<Bytes> ihdr = readChunk(src, c);
  if (!ihdr) return false;
  const std::uint8_t* h = ihdr->data();
  info.pixelWidth = be32(h);
  info.pixelHeight = be32(h + 4);
  stored.bitDepth = h[8];
  stored.colorType = h[9];
  stored.interlaced = h[12] == 1;
  // The pixel bound waits for decode(): the data as stored is usable at any length.
  return withinSideLimit(info.pixelWidth, info.pixelHeight) &&
         validHeader(stored.bitDepth, stored.colorType) && h[10] == 0 && h[11] == 0 && h[12] <= 1;
}

// Takes in one of the ancillary chunks that matter, or the palette; false when the file is
// unusable for it. A damaged ancillary chunk is passed over.
bool readBeforeIdat(const Source& src, const Chunk& c, Info& info, PngData& stored) {
  const bool palette = chunkIs(c.type, "PLTE");
  const bool wanted = palette || chunkIs(c.type, "tRNS") || chunkIs(c.type, "pHYs") ||
                      chunkIs(c.type, "iCCP") || chunkIs(c.type, "eXIf");
  if (!wanted) return true;
  // The chunks kept are small in any sane file: a palette of 256 colours, a profile of a few
  // megabytes compressed, EXIF of one JPEG segment. A larger one is passed over unread (a palette
  // that large is damage).
  if (c.length > (palette ? 768u : kMaxKeptChunk)) return !palette;
  std::optional<Bytes> data = readChunk(src, c);
  if (!data) return !palette;  // the palette is critical
  if (palette) {
    if (data->empty() || data->size() % 3 != 0 || data->size() > 768) return false;
    stored.palette = std::move(*data);
  } else if (chunkIs(c.type, "tRNS") && (stored.colorType & 4) == 0) {
    stored.transparency = std::move(*data);  // meaningless beside an alpha channel
  } else if (chunkIs(c.type, "pHYs") && data->size() == 9 && (*data)[8] == 1) {
    info.dpiX = usableDpi(be32(data->data()) * 0.0254);
    info.dpiY = usableDpi(be32(data->data() + 4) * 0.0254);
  } else if (chunkIs(c.type, "iCCP")) {
    // profile name (1-79 bytes), NUL, compression method 0, zlib stream
    auto nul = std::find(data->begin(), data->end(), 0);
    std::size_t at = static_cast<std::size_t>(nul - data->begin()) + 2;
    if (nul != data->end() && at <= data->size() && (*data)[at - 1] == 0) {
      if (auto profile = inflateAll(data->data() + at, data->size() - at, kMaxProfile)) {
        stored.iccProfile = std::move(*profile);
      }
    }
  } else if (chunkIs(c.type, "eXIf")) {
    info.orientation = readExif(data->data(), data->size()).orientation;
  }
  return true;
}

}  // namespace

std::unique_ptr<Image> openPng(std::shared_ptr<const Source> source) {
  const Source& src = *source;
  Info info;
  info.format = Format::Png;
  PngData stored;
  std::optional<Chunk> c = chunkAt(src, 8);
  if (!c || !readIhdr(src, *c, info, stored)) return nullptr;
  // The chunks that matter come before the image data.
  for (c = chunkAt(src, c->next()); c && !chunkIs(c->type, "IDAT"); c = chunkAt(src, c->next())) {
    if (chunkIs(c->type, "IEND") || !readBeforeIdat(src, *c, info, stored)) return nullptr;
  }
  if (!c) return nullptr;  // no image data at all, or the file ends inside a chunk
  if (stored.colorType == 3 && stored.palette.empty()) return nullptr;
  return std::make_unique<PngImage>(std::move(source), info, std::move(stored), c->offset);
}

}  // namespace platform::image::detail
