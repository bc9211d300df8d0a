/*
 * Feeds hand-built audio buffers to a SampleStream and checks which of three things follows: a
 * block of interleaved floats on the output, a run ended with the format error line, or a silent
 * skip. Delivery builds new fakes and a new stream for its one buffer, so rows of a table cannot
 * affect each other, while the ordering test keeps one stream across three buffers. The last test
 * needs no stream: it checks the frame arithmetic of joinOffset alone.
 */
#include "audio-tap/samples.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "audio-tap/startup.hpp"
#include "audio-tap/tests/fakes.hpp"

namespace audiotap {
namespace {

using testing::Ended;
using testing::FakeLines;
using testing::FakeOutput;

// The two layouts the stream is expected to write out. They differ in the last flag: true means
// one span holding left and right samples in turn, false one span per channel.
constexpr AudioFormat kInterleaved{48000.0, 2, SampleType::float32, true};
constexpr AudioFormat kPlanar{48000.0, 2, SampleType::float32, false};

// Gives a view, not a copy, so the vector must outlive every use of the span; the tests pass named
// vectors for that reason.
std::span<const std::byte> bytesOf(const std::vector<float>& v) { return std::as_bytes(std::span(v)); }

std::vector<float> floatsOf(const std::vector<std::byte>& bytes) {
  // The division drops trailing bytes that do not fill a float, so a block's exact size has to be
  // checked separately.
  std::vector<float> v(bytes.size() / sizeof(float));
  std::memcpy(v.data(), bytes.data(), v.size() * sizeof(float));
  return v;
}

// Hands one buffer to the sample stream; gives what reached standard output and standard error.
struct Delivery {
  FakeLines lines;
  FakeOutput output;
  bool ended = false;

  explicit Delivery(const AudioBuffer& buffer) {
    SampleStream stream(lines, output);
    try {
      stream.deliver(buffer);
    } catch (const Ended&) {
      // The exception stands for the end of the run; caught here, it leaves the fakes readable for
      // the checks that follow.
      ended = true;
    }
  }
};

TEST(Samples, PlanarStereoIsInterleavedIntoOneBlock) {
  const std::vector<float> left{0.1f, 0.2f, 0.3f}, right{-0.1f, -0.2f, -0.3f};
  const Delivery d(AudioBuffer{true, 3, kPlanar, {bytesOf(left), bytesOf(right)}});
  ASSERT_EQ(d.output.blocks.size(), 1u);
  // 3 frames x 2 channels x 4 bytes = 24.
  EXPECT_EQ(d.output.blocks[0].size(), 24u);
  EXPECT_EQ(floatsOf(d.output.blocks[0]), (std::vector<float>{0.1f, -0.1f, 0.2f, -0.2f, 0.3f, -0.3f}));
  EXPECT_EQ(d.lines.written, "");
}

TEST(Samples, InterleavedStereoPassesThroughUnchangedOutOfRangeValuesToo) {
  // Clamping to -1..1 would change 1.5, -2, -7 and infinity; flushing subnormals would change
  // 1e-40.
  const std::vector<float> frames{1.5f, -2.0f, std::numeric_limits<float>::infinity(), 0.0f,
                                  -0.0f, 1e-40f, 0.25f, -7.0f};
  const Delivery d(AudioBuffer{true, 4, kInterleaved, {bytesOf(frames)}});
  ASSERT_EQ(d.output.blocks.size(), 1u);
  const auto want = bytesOf(frames);
  // Compared as bytes, since float equality holds 0.0 and -0.0 equal and would miss a lost sign.
  EXPECT_EQ(d.output.blocks[0], std::vector<std::byte>(want.begin(), want.end()));
}

TEST(Samples, AnyOtherFormatEndsTheRunAndWritesNothing) {
  // These 32 bytes are 4 stereo frames of 32-bit samples, 8 of 16-bit or 2 of 64-bit, so in the
  // sample type rows the size fits and the type alone is at fault.
  const std::vector<float> frames(8, 0.5f);
  const std::vector<float> mono(4, 0.5f);
  struct Case {
    const char* name;
    AudioBuffer buffer;
  };
  // In the size rows, 28 bytes make three and a half frames, and 5 claimed frames would need 40
  // bytes where 32 are given.
  const Case cases[] = {
      {"no format", {true, 4, std::nullopt, {bytesOf(frames)}}},
      {"44.1 kHz", {true, 4, AudioFormat{44100.0, 2, SampleType::float32, true}, {bytesOf(frames)}}},
      {"48000.5 Hz", {true, 4, AudioFormat{48000.5, 2, SampleType::float32, true}, {bytesOf(frames)}}},
      {"mono", {true, 4, AudioFormat{48000.0, 1, SampleType::float32, true}, {bytesOf(mono)}}},
      {"three channels", {true, 4, AudioFormat{48000.0, 3, SampleType::float32, true}, {bytesOf(frames)}}},
      {"16-bit", {true, 8, AudioFormat{48000.0, 2, SampleType::int16, true}, {bytesOf(frames)}}},
      {"32-bit integer", {true, 4, AudioFormat{48000.0, 2, SampleType::int32, true}, {bytesOf(frames)}}},
      {"64-bit float", {true, 2, AudioFormat{48000.0, 2, SampleType::float64, true}, {bytesOf(frames)}}},
      // The data does not hold the frames it claims: it cannot be copied out.
      {"not whole frames", {true, 4, kInterleaved, {bytesOf(frames).first(28)}}},
      {"fewer frames than claimed", {true, 5, kInterleaved, {bytesOf(frames)}}},
      {"planar, one channel missing", {true, 4, kPlanar, {bytesOf(mono)}}},
      {"planar, channels of unequal length", {true, 4, kPlanar, {bytesOf(mono), bytesOf(frames)}}},
      {"interleaved, no data", {true, 4, kInterleaved, {}}},
  };
  for (const Case& c : cases) {
    const Delivery d(c.buffer);
    EXPECT_TRUE(d.ended) << c.name;
    EXPECT_EQ(d.lines.written, "ERROR format\n") << c.name;
    EXPECT_TRUE(d.output.blocks.empty()) << c.name;
  }
}

TEST(Samples, InvalidAndEmptyBuffersAreSkippedWhateverTheirFormat) {
  const std::vector<float> frames(8, 0.5f);
  // The rows with no format or with 44.1 kHz mono would end the run if the format were looked at
  // before the valid flag and the frame count. A negative count is treated like zero.
  const AudioBuffer cases[] = {
      {false, 4, kInterleaved, {bytesOf(frames)}},
      {false, 4, std::nullopt, {}},
      {true, 0, kInterleaved, {}},
      {true, 0, std::nullopt, {}},
      {true, -3, AudioFormat{44100.0, 1, SampleType::int16, true}, {}},
  };
  for (const AudioBuffer& buffer : cases) {
    const Delivery d(buffer);
    EXPECT_FALSE(d.ended);
    EXPECT_EQ(d.lines.written, "");
    EXPECT_TRUE(d.output.blocks.empty());
  }
}

TEST(Samples, OneBlockPerBufferInTheOrderDelivered) {
  FakeLines lines;
  FakeOutput output;
  SampleStream stream(lines, output);
  const std::vector<float> a{1, 2}, b{3, 4, 5, 6}, l{7}, r{8};
  stream.deliver({true, 1, kInterleaved, {bytesOf(a)}});
  stream.deliver({true, 2, kInterleaved, {bytesOf(b)}});
  // The layout may change from one buffer to the next: the two one-sample channels come out as the
  // single frame 7, 8.
  stream.deliver({true, 1, kPlanar, {bytesOf(l), bytesOf(r)}});
  ASSERT_EQ(output.blocks.size(), 3u);
  EXPECT_EQ(floatsOf(output.blocks[0]), a);
  EXPECT_EQ(floatsOf(output.blocks[1]), b);
  EXPECT_EQ(floatsOf(output.blocks[2]), (std::vector<float>{7, 8}));
}

// A switch of streams: the silence written (positive) or the frames cut (negative) keep the
// output in time, whatever the two arrivals were.
TEST(JoinOffset, FillsTheGapOrCutsTheOverlap) {
  // The offset is the elapsed time at 48 frames per millisecond, less the frames of the first
  // fragment: 23000 us is 1104 frames, and 1104 - 960 = 144; 15000 us is 720, which gives -240.
  struct Case {
    std::uint64_t sinceLastMicros;
    std::int64_t firstFrames;
    std::int64_t offset;
  };
  for (const Case c : {Case{20000, 960, 0},          // back to back: the new fragment follows on
                       Case{23000, 960, 144},        // 3 ms between them: 3 ms of silence
                       Case{1020000, 960, 48000},    // a second without a stream (a sink gone)
                       Case{15000, 960, -240},       // the new stream began 5 ms early: cut
                       Case{0, 960, -960}}) {        // nothing new at all in the fragment
    EXPECT_EQ(joinOffset(c.sinceLastMicros, c.firstFrames), c.offset) << c.sinceLastMicros << " us";
  }
}

}  // namespace
}  // namespace audiotap
