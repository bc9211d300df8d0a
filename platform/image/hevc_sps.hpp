#pragma once
// The picture size an HEVC sequence parameter set sets up: what the decoder allocates and makes
// for every picture of the stream, whatever the container says around it.

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

namespace platform::image::detail {

// `nal` is one whole SPS NAL unit, its two-byte header included; nullopt when it is not an SPS or
// is cut short before the size.
std::optional<std::pair<std::uint32_t, std::uint32_t>> hevcCodedSize(
    std::span<const std::uint8_t> nal);

}  // namespace platform::image::detail
