/*
 * Checks facefinder::run with a scripted detector and a small fake image, comparing the printed
 * JSON character for character. An opener gives run an image, run decodes it and passes the bitmap
 * to the detector, and the boxes come back as text. The detector's counter and recorded sizes show
 * whether it was called and with what.
 */
#include "face-finder/run.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

using facefinder::DetectorBox;
using facefinder::FaceDetector;
using platform::image::Bitmap;
using platform::image::Image;

namespace {

class FakeDetector : public FaceDetector {
 public:
  std::vector<DetectorBox> boxes;
  bool fails = false;
  int calls = 0;
  std::uint32_t seenWidth = 0;
  std::uint32_t seenHeight = 0;

  std::vector<DetectorBox> detect(const Bitmap& shown) override {
    // Counted and recorded before the throw, so a failed detection leaves a trace too.
    ++calls;
    seenWidth = shown.width;
    seenHeight = shown.height;
    if (fails) throw std::runtime_error("model refused");
    return boxes;
  }
};

// A 4x2 grey image stored turned by EXIF orientation `orientation`.
class FakeImage : public Image {
 public:
  explicit FakeImage(int orientation) {
    info_.pixelWidth = 4;
    info_.pixelHeight = 2;
    info_.orientation = orientation;
  }
  std::optional<Bitmap> decode() const override {
    if (corrupt) return std::nullopt;
    Bitmap b;
    b.width = 4;
    b.height = 2;
    b.channels = 1;
    b.stride = 4;
    b.pixels.assign(8, 128);
    return b;
  }
  bool corrupt = false;
};

facefinder::ImageOpener opener(int orientation, bool corrupt = false) {
  // Captured by value, because the returned function outlives this call; each use of it makes a
  // fresh image.
  return [=](const std::filesystem::path&) {
    auto image = std::make_unique<FakeImage>(orientation);
    image->corrupt = corrupt;
    return std::unique_ptr<Image>(std::move(image));
  };
}

TEST(FaceRun, NoArgumentPrintsAnEmptyArrayWithoutDetecting) {
  FakeDetector detector;
  EXPECT_EQ(facefinder::run({}, opener(1), detector), "[]\n");
  EXPECT_EQ(detector.calls, 0);
}

TEST(FaceRun, ImageThatDoesNotOpenOrDecodePrintsAnEmptyArray) {
  FakeDetector detector;
  // With a box set, an unwanted detection would also show in the output.
  detector.boxes = {{0.25, 0.5, 0.125, 0.25, 0.75f}};
  const auto none = [](const std::filesystem::path&) { return std::unique_ptr<Image>(); };
  EXPECT_EQ(facefinder::run({"missing.png"}, none, detector), "[]\n");
  EXPECT_EQ(facefinder::run({"corrupt.png"}, opener(1, true), detector), "[]\n");
  EXPECT_EQ(detector.calls, 0);
}

TEST(FaceRun, FailedDetectionPrintsAnEmptyArray) {
  FakeDetector detector;
  detector.fails = true;
  EXPECT_EQ(facefinder::run({"a.png"}, opener(1), detector), "[]\n");
}

TEST(FaceRun, OnlyTheFirstArgumentIsReadAndEveryBoxIsKept) {
  FakeDetector detector;
  detector.boxes = {{0.25, 0.5, 0.125, 0.25, 0.75f}, {0.0, 0.0, 0.01, 0.01, 0.001f}};
  std::filesystem::path seen;
  const auto open = [&](const std::filesystem::path& p) {
    seen = p;
    return opener(1)(p);
  };
  // The printed y is measured from the opposite edge: 1 - 0.5 - 0.25 = 0.25 and 1 - 0 - 0.01 =
  // 0.99. The last confidence is 0.001f widened to double, hence its long tail.
  EXPECT_EQ(facefinder::run({"first.png", "second.png", "--help"}, open, detector),
            "[{\"x\":0.25,\"y\":0.25,\"width\":0.125,\"height\":0.25,\"confidence\":0.75},"
            "{\"x\":0.0,\"y\":0.99,\"width\":0.01,\"height\":0.01,"
            "\"confidence\":0.0010000000474974513}]\n");
  EXPECT_EQ(seen, "first.png");
}

TEST(FaceRun, TheDetectorSeesTheImageAsShown) {
  FakeDetector detector;
  // Orientation 6 is a quarter turn, so the stored 4x2 image is shown as 2x4.
  facefinder::run({"turned.jpg"}, opener(6), detector);
  EXPECT_EQ(detector.seenWidth, 2u);
  EXPECT_EQ(detector.seenHeight, 4u);
}

}  // namespace
