#include "face-finder/anchors.hpp"

#include <gtest/gtest.h>

#include <cmath>

using facefinder::AnchorGrid;
using facefinder::Candidate;
using facefinder::decodeAnchors;
using facefinder::mergeOverlapping;

namespace {

TEST(FaceAnchors, BoxesAreCentredOnTheirCellAndOffsetInInputPixels) {
  // A 2x2 grid with 2 anchors per cell: anchor 5 is row 1, column 0, second anchor.
  const AnchorGrid grid{2, 2};
  float logits[8];
  for (float& l : logits) l = -10;
  logits[5] = 3;
  float regressors[8 * 16] = {};
  regressors[5 * 16 + 0] = 32;  // centre 32 px right of the cell's centre
  regressors[5 * 16 + 1] = -16;
  regressors[5 * 16 + 2] = 64;  // 64 x 128 px
  regressors[5 * 16 + 3] = 128;
  std::vector<Candidate> out;
  decodeAnchors(grid, logits, regressors, 256, 0.5f, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_FLOAT_EQ(out[0].left, 0.25f + 0.125f - 0.125f);
  EXPECT_FLOAT_EQ(out[0].top, 0.75f - 0.0625f - 0.25f);
  EXPECT_FLOAT_EQ(out[0].width, 0.25f);
  EXPECT_FLOAT_EQ(out[0].height, 0.5f);
  EXPECT_FLOAT_EQ(out[0].score, 1.0f / (1.0f + std::exp(-3.0f)));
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

}  // namespace
