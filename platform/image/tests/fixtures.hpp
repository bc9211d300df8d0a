#pragma once
// Test fixtures made at run time: a known picture written as PPM/PAM, turned into each format by
// the real tools (ImageMagick convert, heif-enc), and small surgical edits (EXIF, ICC, chunks).

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/image/image.hpp"

namespace fixtures {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// A scratch folder removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

// Runs a shell command; true when it exits with status 0. Its output goes to a log, not the test's.
bool run(const std::string& command);

// Appending and splicing (vector::insert trips a false overflow warning of GCC 12 at -O3).
void append(Bytes& to, const std::uint8_t* data, std::size_t size);
inline void append(Bytes& to, const Bytes& from) { append(to, from.data(), from.size()); }
Bytes spliced(const Bytes& bytes, std::size_t at, const Bytes& piece);

Bytes readFile(const fs::path& path);
void writeFile(const fs::path& path, const Bytes& bytes);

// The known picture: kWidth x kHeight, four flat quadrants (top-left, top-right, bottom-left,
// bottom-right), so that lossy formats still show each colour at the quadrant centres.
inline constexpr std::uint32_t kWidth = 48, kHeight = 32;
using Rgba = std::array<int, 4>;
inline constexpr std::array<Rgba, 4> kQuadrants = {
    {{220, 30, 40, 255}, {30, 200, 60, 128}, {40, 50, 210, 0}, {240, 240, 240, 64}}};
// Quadrant centres, in the same order.
inline constexpr std::array<std::array<std::uint32_t, 2>, 4> kCentres = {
    {{12, 8}, {36, 8}, {12, 24}, {36, 24}}};

// The picture as 8-bit PPM (RGB), 16-bit PPM (samples as sample16 makes them, so that their two
// bytes differ), or PAM with alpha.
void writePattern(const fs::path& path);
void writePattern16(const fs::path& path);
void writePatternAlpha(const fs::path& path);
// The 16-bit sample that writePattern16 stores for an 8-bit value.
inline int sample16(int v) { return v * 256 + (255 - v); }

// One pixel's samples (16-bit ones combined from big-endian bytes); alpha 255/65535 when none.
Rgba pixel(const platform::image::Bitmap& bitmap, std::uint32_t x, std::uint32_t y);

// An EXIF block (TIFF header onward) with an orientation and, optionally, a resolution.
Bytes exifBlock(int orientation, std::optional<double> dpi = std::nullopt, int unit = 2);
// A small ICC-shaped profile (header and an empty tag table) marked by `tag` in its description.
Bytes iccProfile(std::uint8_t tag, std::size_t size = 132);

// Edits in place.
void addJpegSegment(const fs::path& path, std::uint8_t marker, const Bytes& payload);
void addPngChunk(const fs::path& path, const char* type, const Bytes& data);  // after IHDR
// Rewraps a simple lossless WebP as an extended one carrying ICC and/or EXIF chunks.
void extendWebp(const fs::path& path, const Bytes& icc, const Bytes& exif);

// A PNG built chunk by chunk: IHDR of the given fields, one IDAT of `raw` (already filtered rows,
// pass after pass when interlaced) deflated, IEND.
Bytes pngChunk(const char* type, const Bytes& data);
Bytes minimalPng(std::uint32_t width, std::uint32_t height, std::uint8_t depth,
                 std::uint8_t colorType, const Bytes& raw, bool interlaced = false);

}  // namespace fixtures
