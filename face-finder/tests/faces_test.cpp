/*
 * Checks how a detector box becomes a face and how a list of faces becomes one line of JSON.
 * toFace turns a box measured from the bottom edge into one measured from the top, and facesLine
 * prints the faces in the order given. Numbers are compared exactly, because the printed digits
 * show even the last bit of a double.
 */
#include "face-finder/faces.hpp"

#include <gtest/gtest.h>

#include <limits>

using facefinder::DetectorBox;
using facefinder::Face;
using facefinder::facesLine;
using facefinder::toFace;

namespace {

TEST(FaceBox, TurnsTheVerticalAxisOverInDoublePrecision) {
  // In the negative-size case, height -0.125 from y 0.5 spans 0.375 to 0.5, so the flipped top is
  // 1 - 0.5 = 0.5.
  const struct {
    const char* name;
    DetectorBox box;
    Face face;
  } cases[] = {
      {"the example box", {0.25, 0.5, 0.125, 0.25, 0.75f}, {0.25, 0.25, 0.125, 0.25, 0.75}},
      {"reaching the top edge", {0.1, 0.6, 0.2, 0.4, 0.5f}, {0.1, 0.0, 0.2, 0.4, 0.5}},
      {"starting at the bottom edge", {0.1, 0.0, 0.2, 0.3, 0.5f}, {0.1, 1.0 - 0.3, 0.2, 0.3, 0.5}},
      // 1 - (0.5 + 0.3) in doubles is a hair below 0.2, and stays so.
      {"no rounding", {0.0, 0.5, 0.1, 0.3, 0.5f}, {0.0, 1.0 - (0.5 + 0.3), 0.1, 0.3, 0.5}},
      {"slightly outside 0..1, not clamped",
       {-0.015625, -0.03125, 1.0625, 1.09375, 1.0f},
       {-0.015625, 1.0 - (-0.03125 + 1.09375), 1.0625, 1.09375, 1.0}},
      {"negative sizes read as standardised",
       {0.5, 0.5, -0.25, -0.125, 0.5f},
       {0.25, 0.5, 0.25, 0.125, 0.5}},
  };
  for (const auto& c : cases) {
    const Face f = toFace(c.box);
    // EXPECT_DOUBLE_EQ would allow 4 units in the last place and so accept 0.2 for
    // 0.19999999999999996.
    EXPECT_EQ(f.x, c.face.x) << c.name;
    EXPECT_EQ(f.y, c.face.y) << c.name;
    EXPECT_EQ(f.width, c.face.width) << c.name;
    EXPECT_EQ(f.height, c.face.height) << c.name;
    EXPECT_EQ(f.confidence, c.face.confidence) << c.name;
  }
  EXPECT_NE(toFace({0.0, 0.5, 0.1, 0.3, 0.5f}).y, 0.2);
}

TEST(FaceBox, ConfidenceKeepsTheSinglePrecisionValue) {
  const Face f = toFace({0, 0, 0.1, 0.1, 0.9f});
  EXPECT_EQ(f.confidence, static_cast<double>(0.9f));
  // Widening 0.9f gives about 0.89999998, not the double nearest 0.9.
  EXPECT_LT(f.confidence, 0.9);
}

TEST(FaceJson, EmptyListIsAnEmptyArray) { EXPECT_EQ(facesLine({}), "[]\n"); }

TEST(FaceJson, CompactOneLineKeysInOrder) {
  EXPECT_EQ(facesLine({toFace({0.25, 0.5, 0.125, 0.25, 0.75f})}),
            "[{\"x\":0.25,\"y\":0.25,\"width\":0.125,\"height\":0.25,\"confidence\":0.75}]\n");
}

TEST(FaceJson, SeveralFacesInTheGivenOrderWithExactNumbers) {
  const std::vector<Face> faces = {toFace({0.0, 0.5, 0.1, 0.3, 0.9f}),
                                   toFace({-0.01, 0.0, 1.0, 1.0, 0.01f})};
  // Whole values keep their ".0", and the others print just enough digits to read back as the same
  // double.
  EXPECT_EQ(facesLine(faces),
            "[{\"x\":0.0,\"y\":0.19999999999999996,\"width\":0.1,\"height\":0.3,"
            "\"confidence\":0.8999999761581421},"
            "{\"x\":-0.01,\"y\":0.0,\"width\":1.0,\"height\":1.0,"
            "\"confidence\":0.009999999776482582}]\n");
}

TEST(FaceJson, ANumberJsonCannotHoldGivesAnEmptyArray) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // One NaN discards the whole list, including the valid face before it.
  EXPECT_EQ(facesLine({{0.1, 0.1, 0.1, 0.1, 0.5}, {nan, 0.1, 0.1, 0.1, 0.5}}), "[]\n");
  EXPECT_EQ(facesLine({{0.1, 0.1, inf, 0.1, 0.5}}), "[]\n");
}

}  // namespace
