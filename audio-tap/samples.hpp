#pragma once
// The sample side of the capture: what one delivered audio buffer looks like, the checks it
// must pass, and the block of interleaved stereo float32 frames it becomes on standard output.
// Plain C++: the capture backend describes its buffers in these terms.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace audiotap {

enum class SampleType { float32, float64, int16, int32, other };

struct AudioFormat {
  double sampleRate = 0;
  std::uint32_t channels = 0;
  SampleType type = SampleType::other;
  bool interleaved = true;
};

// One buffer as the capture delivers it. Interleaved: one data span holding `frames` frames of
// all channels. Planar: one span per channel. Every span must hold exactly the bytes the format
// and the frame count call for, or the buffer's samples cannot be copied out.
struct AudioBuffer {
  bool valid = true;
  std::int64_t frames = 0;
  std::optional<AudioFormat> format;  // none: the buffer does not say what it carries
  std::vector<std::span<const std::byte>> data;
};

// What a buffer comes to: nothing (skipped), a block of 8 x frames bytes, or a format failure.
struct Skip {};
struct FormatFault {};
// The block: either the buffer's own interleaved bytes (no copy) or the frames interleaved anew.
struct Block {
  std::span<const std::byte> bytes;
};
using Outcome = std::variant<Skip, FormatFault, Block>;

// The checks, in order: an invalid buffer and one without frames are skipped; a missing format,
// a format other than 48000 Hz stereo float32, or data that does not hold the frames is a fault.
// A planar buffer is interleaved into `scratch`, which the returned block then points into.
Outcome blockOf(const AudioBuffer& buffer, std::vector<float>& scratch);

// A new stream taking an old one's place (the default sink changed): fragments arrive the same
// time after their last frame was recorded, so between the old stream's last frame and the new
// one's first lies the time between their arrivals (`sinceLastMicros`) less the new fragment's
// length. Gives the frames of silence to write before the new fragment (positive) or the frames
// to cut from its start (negative), at 48000 frames per second, so the output keeps time.
std::int64_t joinOffset(std::uint64_t sinceLastMicros, std::int64_t firstFrames);

}  // namespace audiotap
