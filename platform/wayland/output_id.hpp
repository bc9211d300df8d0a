#pragma once
// The id of a Wayland output: the 32-bit FNV-1a hash of the bytes of its name (the name that
// xdg-output or wl_output gives, e.g. "HDMI-A-1", as `swaymsg -t get_outputs` shows it). The
// compositor keeps an output's name for the whole session, so every helper computes the same id
// for it, and a caller can compute it too:
//   h = 2166136261; for each byte b of the name: h = ((h ^ b) * 16777619) mod 2^32
// An output without a name has the id of the empty name, 2166136261.

#include <cstdint>
#include <string_view>

namespace platform::wayland {

constexpr std::uint32_t outputId(std::string_view name) {
  std::uint32_t h = 2166136261u;
  for (char c : name) {
    h ^= static_cast<std::uint8_t>(c);
    h *= 16777619u;
  }
  return h;
}

}  // namespace platform::wayland
