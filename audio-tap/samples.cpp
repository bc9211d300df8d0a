/*
 * Checks a delivered buffer against the one accepted format and turns it into a block, and works
 * out how two successive streams join. Neither function keeps state: a block borrows the buffer's
 * bytes or the caller's scratch, so it must be used before either changes.
 */
#include "audio-tap/samples.hpp"

#include <cstring>

namespace audiotap {

namespace {

constexpr double kRate = 48000.0;
constexpr std::uint32_t kChannels = 2;
constexpr std::size_t kSampleBytes = sizeof(float);

bool isExpected(const AudioFormat& format) {
  return format.sampleRate == kRate && format.channels == kChannels &&
         format.type == SampleType::float32;
}

}  // namespace

Outcome blockOf(const AudioBuffer& buffer, std::vector<float>& scratch) {
  if (!buffer.valid || buffer.frames <= 0) return Skip{};
  if (!buffer.format || !isExpected(*buffer.format)) return FormatFault{};

  // Frames are above zero here, so the cast to unsigned cannot wrap; 960 frames make 7680 block
  // bytes.
  const auto frames = static_cast<std::size_t>(buffer.frames);
  const std::size_t blockBytes = frames * kChannels * kSampleBytes;
  if (buffer.format->interleaved) {
    if (buffer.data.size() != 1 || buffer.data[0].size() != blockBytes) return FormatFault{};
    return Block{buffer.data[0]};
  }

  const std::size_t channelBytes = frames * kSampleBytes;
  if (buffer.data.size() != kChannels) return FormatFault{};
  for (const auto& channel : buffer.data) {
    if (channel.size() != channelBytes) return FormatFault{};
  }
  scratch.resize(frames * kChannels);
  for (std::size_t i = 0; i < frames; ++i) {
    for (std::size_t c = 0; c < kChannels; ++c) {
      // memcpy: the channel data need not be aligned for float.
      std::memcpy(&scratch[i * kChannels + c], buffer.data[c].data() + i * kSampleBytes, kSampleBytes);
    }
  }
  return Block{std::as_bytes(std::span<const float>(scratch))};
}

std::int64_t joinOffset(std::uint64_t sinceLastMicros, std::int64_t firstFrames) {
  // Multiplied before dividing, so only the final fraction of a frame is dropped: 50000 µs gives
  // 2400 frames, and a 960-frame fragment leaves 1440 of silence; 10000 µs gives 480, so 480 are
  // cut.
  const auto elapsed = static_cast<std::int64_t>(sinceLastMicros * static_cast<std::uint64_t>(kRate) / 1000000);
  return elapsed - firstFrames;
}

}  // namespace audiotap
