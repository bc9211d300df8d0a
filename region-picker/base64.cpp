#include "region-picker/base64.hpp"

#include <array>
#include <cstring>

#include "platform/huge_pages.hpp"

namespace regionpicker {

namespace {

constexpr std::uint32_t kInvalid = 0x01000000;  // above any 24-bit group

// One table per position in a group: the character's six bits already shifted into place, so
// that a group is four look-ups and three ORs, and one test finds any invalid character.
struct Tables {
  std::array<std::array<std::uint32_t, 256>, 4> shifted{};
  constexpr Tables() {
    constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (auto& table : shifted) table.fill(kInvalid);
    for (std::uint32_t value = 0; value < 64; ++value) {
      const auto c = static_cast<unsigned char>(alphabet[value]);
      shifted[0][c] = value << 18;
      shifted[1][c] = value << 12;
      shifted[2][c] = value << 6;
      shifted[3][c] = value;
    }
  }
};
constexpr Tables kTables;

std::uint32_t group(const unsigned char* in) {
  return kTables.shifted[0][in[0]] | kTables.shifted[1][in[1]] | kTables.shifted[2][in[2]] |
         kTables.shifted[3][in[3]];
}

}  // namespace

std::optional<platform::LargeBuffer<std::uint8_t>> decodeBase64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  if (text.empty()) return platform::LargeBuffer<std::uint8_t>{};
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t groups = text.size() / 4;
  const std::size_t padding = in[text.size() - 1] != '=' ? 0 : in[text.size() - 2] != '=' ? 1 : 2;

  platform::LargeBuffer<std::uint8_t> bytes(groups * 3 - padding);
  std::uint8_t* out = bytes.data();
  std::uint32_t invalid = 0;
  // Every group but the last: no padding allowed there.
  for (std::size_t i = 0; i + 1 < groups; ++i, in += 4, out += 3) {
    const std::uint32_t v = group(in);
    invalid |= v;
    out[0] = static_cast<std::uint8_t>(v >> 16);
    out[1] = static_cast<std::uint8_t>(v >> 8);
    out[2] = static_cast<std::uint8_t>(v);
  }
  if (invalid & kInvalid) return std::nullopt;

  // The last group, its padding read as "A" (zero bits) and not written out.
  unsigned char last[4];
  std::memcpy(last, in, 4);
  for (std::size_t k = 4 - padding; k < 4; ++k) last[k] = 'A';
  const std::uint32_t v = group(last);
  if (v & kInvalid) return std::nullopt;
  const std::uint8_t tail[3] = {static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
                                static_cast<std::uint8_t>(v)};
  std::memcpy(out, tail, 3 - padding);
  return bytes;
}

}  // namespace regionpicker
