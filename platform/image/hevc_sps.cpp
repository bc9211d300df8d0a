#include "platform/image/hevc_sps.hpp"

#include <vector>

namespace platform::image::detail {
namespace {

constexpr int kSpsType = 33;

// Reads bits most significant first, and Exp-Golomb codes; failing softly at the end.
class Bits {
 public:
  explicit Bits(const std::vector<std::uint8_t>& data) : data_(data) {}
  bool ok() const { return ok_; }
  std::uint32_t read(int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
      if (at_ >= data_.size() * 8) {
        ok_ = false;
        return 0;
      }
      v = v << 1 | ((data_[at_ / 8] >> (7 - at_ % 8)) & 1u);
      ++at_;
    }
    return v;
  }
  void skip(int n) {
    for (int i = 0; i < n; ++i) read(1);
  }
  std::uint32_t readExpGolomb() {
    int zeros = 0;
    while (read(1) == 0) {
      if (!ok_ || ++zeros > 31) {
        ok_ = false;
        return 0;
      }
    }
    return static_cast<std::uint32_t>((std::uint64_t{1} << zeros) - 1 + read(zeros));
  }

 private:
  const std::vector<std::uint8_t>& data_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

}  // namespace

std::optional<std::pair<std::uint32_t, std::uint32_t>> hevcCodedSize(
    std::span<const std::uint8_t> nal) {
  if (nal.size() < 3 || ((nal[0] >> 1) & 0x3F) != kSpsType) return std::nullopt;
  // The payload without its emulation-prevention bytes (a 3 after two zeros); the size comes
  // within the first few dozen bytes.
  std::vector<std::uint8_t> rbsp;
  int zeros = 0;
  for (std::size_t i = 2; i < nal.size() && rbsp.size() < 256; ++i) {
    if (zeros >= 2 && nal[i] == 3) {
      zeros = 0;
      continue;
    }
    zeros = nal[i] == 0 ? zeros + 1 : 0;
    rbsp.push_back(nal[i]);
  }
  Bits b(rbsp);
  b.skip(4);  // video parameter set id
  const int subLayers = static_cast<int>(b.read(3));
  b.skip(1);  // temporal id nesting
  // profile_tier_level: the general profile (88 bits) and level (8 bits), then each sub-layer's.
  b.skip(88 + 8);
  bool profile[8] = {}, level[8] = {};
  for (int i = 0; i < subLayers; ++i) {
    profile[i] = b.read(1);
    level[i] = b.read(1);
  }
  if (subLayers > 0) b.skip(2 * (8 - subLayers));
  for (int i = 0; i < subLayers; ++i) b.skip((profile[i] ? 88 : 0) + (level[i] ? 8 : 0));
  b.readExpGolomb();  // sequence parameter set id
  if (b.readExpGolomb() == 3) b.skip(1);  // chroma format 4:4:4: separate colour planes
  const std::uint32_t width = b.readExpGolomb();
  const std::uint32_t height = b.readExpGolomb();
  if (!b.ok()) return std::nullopt;
  return std::pair{width, height};
}

}  // namespace platform::image::detail
