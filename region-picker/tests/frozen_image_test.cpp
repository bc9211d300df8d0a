#include "region-picker/frozen_image.hpp"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace regionpicker {
namespace {

// 2x1 RGBA: (200,100,50) opaque, then white at alpha 128.
const std::string kRgbaPng =
    "iVBORw0KGgoAAAANSUhEUgAAAAIAAAABCAYAAAD0In+KAAAAD0lEQVR4nGM4kWL0HwgaABijBduJXtBIAAAAAElFTkSuQmCC";
// 2x2 RGB: red, green / blue, white.
const std::string kRgbPng =
    "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAEklEQVR4nGP4z8DAAMIM/4EAAB/uBfsL2WiLAAAAAElFTkSuQmCC";

TEST(FrozenImage, DecodesToPremultipliedArgb) {
  std::optional<FrozenImage> image = decodeFrozenImage(kRgbaPng);
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->width, 2);
  EXPECT_EQ(image->height, 1);
  ASSERT_EQ(image->pixels.size(), 2u);
  EXPECT_EQ(image->pixels[0], 0xFFC86432u);
  EXPECT_EQ(image->pixels[1], 0x80808080u);

  image = decodeFrozenImage(kRgbPng);
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(std::vector<std::uint32_t>(image->pixels.begin(), image->pixels.end()),
            (std::vector<std::uint32_t>{0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu}));
}

TEST(FrozenImage, RefusesTextThatIsNotAnImage) {
  EXPECT_FALSE(decodeFrozenImage("").has_value());
  EXPECT_FALSE(decodeFrozenImage("Zm9vYmFy").has_value());                       // "foobar"
  EXPECT_FALSE(decodeFrozenImage(kRgbPng.substr(0, kRgbPng.size() - 8)).has_value());  // cut short
  const std::string withBreak = kRgbPng.substr(0, 40) + "\n" + kRgbPng.substr(40);
  EXPECT_FALSE(decodeFrozenImage(withBreak).has_value());
}

TEST(FrozenImage, PairsMonitorsWithTheirFirstEntry) {
  const std::vector<FrozenScreen> manifest = {
      {5, "not base64 at all"},  // a display that is not connected: never decoded
      {1, kRgbPng},
      {2, kRgbaPng},
      {1, kRgbaPng},  // a later entry of the same display: never looked at
  };
  // Each at its monitor's size: the first as it is, the second stretched from 2x2 to 4x1.
  std::optional<std::vector<FrozenImage>> images = frozenImagesFor(manifest, {{2, 2, 1}, {1, 4, 1}});
  ASSERT_TRUE(images.has_value());
  ASSERT_EQ(images->size(), 2u);
  EXPECT_EQ((*images)[0].width, 2);
  EXPECT_EQ((*images)[0].height, 1);
  EXPECT_EQ((*images)[0].pixels[0], 0xFFC86432u);
  EXPECT_EQ((*images)[1].width, 4);
  EXPECT_EQ((*images)[1].height, 1);
  // Each output row is the average of red over blue (left) and green over white (right).
  EXPECT_EQ((*images)[1].pixels[0], 0xFF800080u);
  EXPECT_EQ((*images)[1].pixels[3], 0xFF80FF80u);
}

// Each image is handed over as it is decoded, with its monitor's index, and is returned with
// its pixels where they were then (what was painted from them stays valid).
TEST(FrozenImage, HandsEachImageOverAsItIsDecoded) {
  const std::vector<FrozenScreen> manifest = {{1, kRgbPng}, {2, kRgbaPng}, {3, kRgbPng}};
  std::mutex lock;
  std::map<std::size_t, const std::uint32_t*> seen;
  std::optional<std::vector<FrozenImage>> images =
      frozenImagesFor(manifest, {{3, 2, 2}, {2, 2, 1}, {1, 4, 1}}, [&](std::size_t monitor, const FrozenImage& image) {
        const std::lock_guard<std::mutex> held(lock);
        EXPECT_TRUE(seen.emplace(monitor, image.pixels.data()).second) << "twice: " << monitor;
      });
  ASSERT_TRUE(images.has_value());
  ASSERT_EQ(seen.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(seen[i], (*images)[i].pixels.data()) << i;

  // An image that does not decode is not handed over; the others may have been.
  seen.clear();
  EXPECT_FALSE(frozenImagesFor({{1, kRgbPng}, {2, "Zm9v"}}, {{1, 2, 2}, {2, 2, 2}},
                               [&](std::size_t monitor, const FrozenImage&) {
                                 const std::lock_guard<std::mutex> held(lock);
                                 seen.emplace(monitor, nullptr);
                               })
                   .has_value());
  EXPECT_EQ(seen.count(1), 0u);
}

TEST(FrozenImage, PairingFailures) {
  const MonitorPixels one{1, 2, 2}, two{2, 2, 2};
  EXPECT_FALSE(frozenImagesFor({}, {one}).has_value());
  EXPECT_FALSE(frozenImagesFor({{1, kRgbPng}}, {one, two}).has_value());
  // The first entry of a display is bad: a good later one does not stand in for it.
  EXPECT_FALSE(frozenImagesFor({{1, "Zm9v"}, {1, kRgbPng}}, {one}).has_value());
  EXPECT_FALSE(frozenImagesFor({{1, kRgbPng}, {2, "Zm9v\nYmFy"}}, {one, two}).has_value());
}

}  // namespace
}  // namespace regionpicker
