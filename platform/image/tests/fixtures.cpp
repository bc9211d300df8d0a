/*
 * Builds picture files for tests as raw bytes and edits existing ones at byte level. The pattern
 * writers share one pixel loop, and pixel() reads decoded samples back so that tests can compare
 * them with the same quadrant colours. The editing functions read a whole file into memory, splice
 * in a segment or chunk built here, and write the whole file back. Inputs are mostly left
 * unchecked, so tests can also make images that a reader has to refuse.
 */
#include "platform/image/tests/fixtures.hpp"

#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fixtures {
namespace {

void put32(Bytes& b, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
}
void put16le(Bytes& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32le(Bytes& b, std::uint32_t v) {
  put16le(b, static_cast<std::uint16_t>(v));
  put16le(b, static_cast<std::uint16_t>(v >> 16));
}

// Row half counts 2 and column half counts 1: x=36, y=8 gives 1, while x=12, y=24 gives 2.
int quadrantOf(std::uint32_t x, std::uint32_t y) {
  return (y >= kHeight / 2 ? 2 : 0) + (x >= kWidth / 2 ? 1 : 0);
}

// The header must agree with `channels` and `wide`, and it spells out 48 and 32 itself, so a
// change to kWidth or kHeight must reach the callers' strings too.
void writePnm(const fs::path& path, const std::string& header, int channels, bool wide) {
  std::string out = header;
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      const Rgba& q = kQuadrants[quadrantOf(x, y)];
      for (int c = 0; c < channels; ++c) {
        if (wide) {
          // PNM stores two-byte samples with the high byte first: 220 becomes 220 * 256 + 35 =
          // 56355, written as 220, 35. Swapped bytes therefore show up in a test.
          int v = sample16(q[c]);
          out.push_back(static_cast<char>(v >> 8));
          out.push_back(static_cast<char>(v));
        } else {
          out.push_back(static_cast<char>(q[c]));
        }
      }
    }
  }
  std::ofstream(path, std::ios::binary) << out;
}

}  // namespace

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "image-test-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so `pattern` holds the real folder name
  // afterwards.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

bool run(const std::string& command) {
  // The redirection is added at the end of the string, so in a compound such as `a || b` it covers
  // only b.
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

[[gnu::noinline]] void append(Bytes& to, const std::uint8_t* data, std::size_t size) {
  // `data` must not point into `to`, since resizing may move the buffer.
  const std::size_t at = to.size();
  to.resize(at + size);
  if (size > 0) std::memcpy(to.data() + at, data, size);
}

// `at` may equal the size, which appends, but must not exceed it: the subtraction below would wrap
// around.
Bytes spliced(const Bytes& bytes, std::size_t at, const Bytes& piece) {
  Bytes out(bytes.data(), bytes.data() + at);
  append(out, piece);
  append(out, bytes.data() + at, bytes.size() - at);
  return out;
}

// A file that cannot be opened gives an empty vector, not an error.
Bytes readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const fs::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

void writePattern(const fs::path& path) { writePnm(path, "P6\n48 32\n255\n", 3, false); }

void writePattern16(const fs::path& path) { writePnm(path, "P6\n48 32\n65535\n", 3, true); }

void writePatternAlpha(const fs::path& path) {
  writePnm(path, "P7\nWIDTH 48\nHEIGHT 32\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n", 4,
           false);
}

Rgba pixel(const platform::image::Bitmap& b, std::uint32_t x, std::uint32_t y) {
  const int bytes = b.bitDepth / 8;
  // `stride` is in bytes: with 8-bit RGB and a stride of 144, pixel (36, 8) starts at 8 * 144 + 36
  // * 3 = 1260.
  const std::uint8_t* p = b.pixels.data() + y * b.stride + std::size_t{x} * b.channels * bytes;
  std::array<int, 4> s{};
  for (int c = 0; c < b.channels; ++c) {
    s[c] = bytes == 2 ? (p[2 * c] << 8 | p[2 * c + 1]) : p[c];
  }
  const int opaque = bytes == 2 ? 65535 : 255;
  switch (b.channels) {
    case 1:
      return {s[0], s[0], s[0], opaque};
    case 2:
      return {s[0], s[0], s[0], s[1]};
    case 3:
      return {s[0], s[1], s[2], opaque};
    default:
      return {s[0], s[1], s[2], s[3]};
  }
}

Bytes exifBlock(int orientation, std::optional<double> dpi, int unit) {
  // Little-endian TIFF structure: header, IFD0 with 1 or 4 entries, then the rationals.
  const std::uint16_t entries = dpi ? 4 : 1;
  // Offsets count from the TIFF header. Four entries put the rationals at 8 + 2 + 48 + 4 = 62; the
  // orientation value sits at 18 and the unit at 54, positions that tests patch directly.
  const std::uint32_t dataAt = 8 + 2 + entries * 12 + 4;
  Bytes b = {'I', 'I', 42, 0};
  put32le(b, 8);
  put16le(b, entries);
  auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t value) {
    put16le(b, tag);
    put16le(b, type);
    put32le(b, 1);
    // A SHORT occupies the first two bytes of this field, which is where little-endian order puts
    // a small value.
    put32le(b, value);
  };
  entry(0x0112, 3, static_cast<std::uint32_t>(orientation));  // Orientation, SHORT
  if (dpi) {
    entry(0x011a, 5, dataAt);      // XResolution, RATIONAL
    entry(0x011b, 5, dataAt + 8);  // YResolution
    entry(0x0128, 3, static_cast<std::uint32_t>(unit));
  }
  // A zero offset ends the chain of directories.
  put32le(b, 0);
  if (dpi) {
    // Rounded to hundredths: 56.69 is stored as 5669/100.
    const auto numerator = static_cast<std::uint32_t>(*dpi * 100 + 0.5);
    for (int i = 0; i < 2; ++i) {
      put32le(b, numerator);
      put32le(b, 100);
    }
  }
  return b;
}

// `size` must be at least 132, the part that is zeroed and then filled in. Bytes beyond it keep
// the value `tag`.
Bytes iccProfile(std::uint8_t tag, std::size_t size) {
  Bytes p(size, tag);
  std::fill(p.begin(), p.begin() + 132, 0);
  Bytes head;
  put32(head, static_cast<std::uint32_t>(size));
  std::copy(head.begin(), head.end(), p.begin());
  std::memcpy(p.data() + 8, "\x02\x10\x00\x00mntrRGB XYZ ", 16);
  std::memcpy(p.data() + 36, "acsp", 4);
  static const std::uint8_t kD50[12] = {0, 0, 0xf6, 0xd6, 0, 1, 0, 0, 0, 0, 0xd3, 0x2d};
  std::memcpy(p.data() + 68, kD50, 12);
  p[100] = tag;  // in the profile id field: tells test profiles apart
  return p;
}

void addJpegSegment(const fs::path& path, std::uint8_t marker, const Bytes& payload) {
  Bytes file = readFile(path);
  std::size_t at = 2;  // after SOI, and after a leading JFIF APP0 when there is one
  // The segment length counts its own two bytes but not the marker: a JFIF length of 16 gives 4 +
  // 16 = 20.
  if (file.size() > 6 && file[2] == 0xff && file[3] == 0xe0) at = 4 + (file[4] << 8 | file[5]);
  // The length field has 16 bits, so a payload may hold at most 65533 bytes; longer data must be
  // split by the caller.
  Bytes segment = {0xff, marker, static_cast<std::uint8_t>((payload.size() + 2) >> 8),
                   static_cast<std::uint8_t>(payload.size() + 2)};
  append(segment, payload);
  writeFile(path, spliced(file, at, segment));
}

Bytes pngChunk(const char* type, const Bytes& data) {
  Bytes c(12 + data.size());
  auto setBe32 = [&c](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) c[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
  };
  setBe32(0, static_cast<std::uint32_t>(data.size()));
  std::memcpy(c.data() + 4, type, 4);
  if (!data.empty()) std::memcpy(c.data() + 8, data.data(), data.size());
  // The CRC covers type and data but not the length field, hence the start at 4 and the 4 extra
  // bytes.
  setBe32(8 + data.size(),
          static_cast<std::uint32_t>(crc32(0, c.data() + 4, static_cast<uInt>(data.size() + 4))));
  return c;
}

void addPngChunk(const fs::path& path, const char* type, const Bytes& data) {
  Bytes file = readFile(path);
  Bytes chunk = pngChunk(type, data);
  // The position is fixed, so a chunk added later lands before earlier ones. To get PLTE ahead of
  // tRNS, add tRNS first.
  writeFile(path, spliced(file, 33, chunk));  // after signature 8 + IHDR 25
}

Bytes minimalPng(std::uint32_t width, std::uint32_t height, std::uint8_t depth,
                 std::uint8_t colorType, const Bytes& raw, bool interlaced) {
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  Bytes ihdr;
  put32(ihdr, width);
  put32(ihdr, height);
  append(ihdr, Bytes{depth, colorType, 0, 0, static_cast<std::uint8_t>(interlaced ? 1 : 0)});
  Bytes idat(compressBound(static_cast<uLong>(raw.size())));
  // `size` goes in as the buffer's capacity, the worst case from compressBound, and comes back as
  // the number of bytes written.
  uLongf size = static_cast<uLongf>(idat.size());
  compress2(idat.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9);
  idat.resize(size);
  for (const Bytes& c : {pngChunk("IHDR", ihdr), pngChunk("IDAT", idat), pngChunk("IEND", {})}) {
    append(png, c);
  }
  return png;
}

void extendWebp(const fs::path& path, const Bytes& icc, const Bytes& exif) {
  Bytes file = readFile(path);
  if (file.size() < 30 || std::memcmp(file.data() + 12, "VP8L", 4) != 0) {
    throw std::runtime_error("expected a simple lossless WebP");
  }
  auto chunk = [](const char* type, const Bytes& data) {
    Bytes c(type, type + 4);
    put32le(c, static_cast<std::uint32_t>(data.size()));
    append(c, data);
    // RIFF chunks are padded to even length, and the size field leaves the padding out.
    if (data.size() % 2) c.push_back(0);
    return c;
  };
  // VP8L header: signature 0x2f, then 14 bits width-1, 14 bits height-1, 1 bit alpha hint.
  const std::uint32_t bits =
      file[21] | file[22] << 8 | file[23] << 16 | std::uint32_t(file[24]) << 24;
  // Sizes are stored minus one, so 47 in the low 14 bits means a width of 48.
  const std::uint32_t w = (bits & 0x3fff) + 1, h = ((bits >> 14) & 0x3fff) + 1;
  const bool alpha = (bits >> 28) & 1;
  // The flags must match the chunks written below: ICCP goes before the image data and EXIF after
  // it.
  Bytes vp8x = {static_cast<std::uint8_t>((icc.empty() ? 0 : 0x20) | (alpha ? 0x10 : 0) |
                                          (exif.empty() ? 0 : 0x08)),
                0, 0, 0};
  for (std::uint32_t v : {w - 1, h - 1}) {
    append(vp8x, Bytes{std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16)});
  }
  Bytes body = {'W', 'E', 'B', 'P'};
  append(body, chunk("VP8X", vp8x));
  if (!icc.empty()) {
    append(body, chunk("ICCP", icc));
  }
  append(body, file.data() + 12, file.size() - 12);
  if (!exif.empty()) {
    append(body, chunk("EXIF", exif));
  }
  Bytes out = {'R', 'I', 'F', 'F'};
  // The RIFF size counts "WEBP" and all chunks, but not the eight bytes of "RIFF" and the size
  // itself.
  put32le(out, static_cast<std::uint32_t>(body.size()));
  append(out, body);
  writeFile(path, out);
}

}  // namespace fixtures
