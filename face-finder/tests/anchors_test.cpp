#include "face-finder/anchors.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using facefinder::Candidate;
using facefinder::decodeHead;
using facefinder::dropNested;
using facefinder::mergeOverlapping;

namespace {

TEST(FaceAnchors, BoxesAreCentredOnTheirCellAndOffsetInInputPixels) {
  // A head of 2 rows x 3 columns, 16 px apart, 2 anchors a cell, laid out as planes: anchor 1 of
  // row 1, column 2 is the one that fires.
  constexpr int rows = 2, columns = 3, plane = rows * columns;
  float logits[2 * plane];
  for (float& l : logits) l = -10;
  const int at = 1 * columns + 2;
  logits[plane + at] = 3;
  float regressors[2 * 16 * plane] = {};
  float* anchor = regressors + 16 * plane;
  anchor[0 * plane + at] = 4;     // centre 4 px right of the cell's centre (40, 24)
  anchor[1 * plane + at] = -2;    // and 2 px above it
  anchor[2 * plane + at] = 20;    // 20 x 30 px
  anchor[3 * plane + at] = 30;
  std::vector<Candidate> out;
  decodeHead({rows, columns, 16, 2, logits, regressors}, 0.5f, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_FLOAT_EQ(out[0].left, 40 + 4 - 10);
  EXPECT_FLOAT_EQ(out[0].top, 24 - 2 - 15);
  EXPECT_FLOAT_EQ(out[0].width, 20);
  EXPECT_FLOAT_EQ(out[0].height, 30);
  EXPECT_FLOAT_EQ(out[0].score, 1.0f / (1.0f + std::exp(-3.0f)));
}

TEST(FaceAnchors, TheThresholdIsInclusiveAndEmptyBoxesAreDropped) {
  // One cell, one anchor per case: a logit of 0 scores exactly 0.5.
  float logit = 0;
  float box[16] = {0, 0, 10, 10};
  std::vector<Candidate> out;
  decodeHead({1, 1, 32, 1, &logit, box}, 0.5f, out);
  EXPECT_EQ(out.size(), 1u);
  out.clear();
  decodeHead({1, 1, 32, 1, &logit, box}, 0.51f, out);
  EXPECT_TRUE(out.empty());
  box[2] = 0;  // no width
  decodeHead({1, 1, 32, 1, &logit, box}, 0.5f, out);
  EXPECT_TRUE(out.empty());
  float notANumber = std::nanf("");
  decodeHead({1, 1, 32, 1, &notANumber, box}, 0.0f, out);
  EXPECT_TRUE(out.empty());
}

TEST(FaceAnchors, TheCoarseHeadOfAnyInputSizeCentresItsCellsEvery32Pixels) {
  // A 1088x1920 input: 34 x 60 cells, 6 anchors each; the last cell's last anchor fires.
  constexpr int rows = 34, columns = 60, plane = rows * columns;
  std::vector<float> logits(6 * plane, -10);
  std::vector<float> regressors(6 * 16 * plane, 0);
  logits[5 * plane + plane - 1] = 5;
  regressors[(5 * 16 + 2) * plane + plane - 1] = 64;
  regressors[(5 * 16 + 3) * plane + plane - 1] = 64;
  std::vector<Candidate> out;
  decodeHead({rows, columns, 32, 6, logits.data(), regressors.data()}, 0.5f, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_FLOAT_EQ(out[0].left + 32, 1920 - 16);
  EXPECT_FLOAT_EQ(out[0].top + 32, 1088 - 16);
}

TEST(FaceAnchors, OverlappingBoxesMergeWeightedByScoreStrongestFirst) {
  const std::vector<Candidate> merged = mergeOverlapping(
      {
          {0.70f, 0.70f, 0.1f, 0.1f, 0.6f},  // alone
          {0.10f, 0.10f, 0.2f, 0.2f, 0.9f},
          {0.12f, 0.10f, 0.2f, 0.2f, 0.3f},  // overlaps the 0.9 one
      },
      0.3f);
  ASSERT_EQ(merged.size(), 2u);
  EXPECT_FLOAT_EQ(merged[0].score, 0.9f);
  EXPECT_NEAR(merged[0].left, (0.9 * 0.10 + 0.3 * 0.12) / 1.2, 1e-6);
  EXPECT_NEAR(merged[0].width, 0.2, 1e-6);
  EXPECT_FLOAT_EQ(merged[1].left, 0.70f);
  EXPECT_FLOAT_EQ(merged[1].score, 0.6f);
}

TEST(FaceAnchors, PartsOfALargerStrongerFaceAreDropped) {
  const std::vector<Candidate> kept = dropNested(
      {
          {100, 100, 300, 300, 0.9f},  // a close-up face
          {150, 150, 60, 60, 0.7f},    // its eye: inside, a fifth of its size, weaker
          {380, 380, 60, 60, 0.7f},    // mostly outside it
          {200, 300, 100, 100, 0.7f},  // inside but a third of its size: still a part
          {160, 160, 200, 200, 0.8f},  // inside but too large to be a part
          {120, 120, 50, 50, 0.95f},   // inside, small, but stronger than the big one
      },
      0.7f, 2.5f);
  ASSERT_EQ(kept.size(), 4u);
  EXPECT_FLOAT_EQ(kept[0].left, 100);
  EXPECT_FLOAT_EQ(kept[1].left, 380);
  EXPECT_FLOAT_EQ(kept[2].left, 160);
  EXPECT_FLOAT_EQ(kept[3].left, 120);
}

}  // namespace
