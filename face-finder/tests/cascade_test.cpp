#include "face-finder/cascade.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

using namespace facefinder;

namespace {

// A grey image, flat light grey unless painted.
struct Grey {
  int width, height;
  std::vector<std::uint8_t> pixels;
  Grey(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h, 230) {}
  std::uint8_t& at(int x, int y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
  // Photo-like texture: every pixel differs from its left neighbour.
  void photo(int x0, int y0, int w, int h, unsigned seed = 1) {
    std::mt19937 random(seed);
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x) {
        std::uint8_t v;
        do v = static_cast<std::uint8_t>(60 + random() % 120); while (x > 0 && v == at(x - 1, y));
        at(x, y) = v;
      }
  }
  // Text-like drawing: dark strokes on the flat background, so most pixels repeat their neighbour.
  void text(int x0, int y0, int w, int h) {
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x)
        if ((x / 2 + y / 3) % 3 == 0) at(x, y) = 20;
  }
  CellMask mask() const { return contentCells(pixels.data(), width, height, width); }
};

TEST(FaceCascadeMask, PhotosAreContentFlatAreasAndDrawnTextAreNot) {
  Grey g(64, 32);   // 4 x 2 cells
  g.photo(0, 0, 16, 16);
  g.text(16, 0, 16, 16);
  g.photo(48, 16, 16, 16);
  const CellMask m = g.mask();
  ASSERT_EQ(m.columns, 4);
  ASSERT_EQ(m.rows, 2);
  const std::vector<std::uint8_t> expected = {1, 0, 0, 0,  //
                                              0, 0, 0, 1};
  EXPECT_EQ(m.content, expected);
}

TEST(FaceCascadeMask, PartialCellsAtTheEdgesAreMeasuredOnTheirOwnPixels) {
  Grey g(40, 20);   // 3 x 2 cells, the last column 8 px wide, the last row 4 px tall
  g.photo(32, 16, 8, 4);
  const CellMask m = g.mask();
  ASSERT_EQ(m.columns, 3);
  ASSERT_EQ(m.rows, 2);
  EXPECT_TRUE(m.at(2, 1));
  EXPECT_FALSE(m.at(0, 0));
}

TEST(FaceCascadeMask, ASmoothGradientIsNotContentButAStrongOneIs) {
  for (const auto& [step, content] : {std::pair{0, false}, std::pair{3, true}}) {
    Grey g(16, 16);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) g.at(x, y) = static_cast<std::uint8_t>(100 + step * (x + y));
    EXPECT_EQ(g.mask().at(0, 0), content) << "step " << step;
  }
}

CellMask cells(int columns, int rows, const std::vector<std::pair<int, int>>& on) {
  CellMask m;
  m.columns = columns;
  m.rows = rows;
  m.content.assign(static_cast<std::size_t>(columns) * rows, 0);
  for (const auto& [c, r] : on) m.content[static_cast<std::size_t>(r) * columns + c] = 1;
  return m;
}

TEST(FaceCascadeRects, RegionsAreGrownByACellAndClippedToTheImage) {
  // 10 x 6 cells over a 150 x 90 image (the last column and row are partial).
  const auto rects = contentRects(cells(10, 6, {{0, 0}, {9, 5}}), 150, 90);
  ASSERT_EQ(rects.size(), 2u);
  EXPECT_EQ(rects[0], (Rect{0, 0, 32, 32}));
  EXPECT_EQ(rects[1], (Rect{128, 64, 150, 90}));
}

TEST(FaceCascadeRects, DiagonalNeighboursAreOneRegion) {
  // Cells two apart diagonally touch once grown; cells four apart do not.
  EXPECT_EQ(contentRects(cells(20, 20, {{2, 2}, {4, 4}}), 320, 320, {.maxWaste = 1.0}).size(), 1u);
  EXPECT_EQ(contentRects(cells(20, 20, {{2, 2}, {6, 6}}), 320, 320, {.maxWaste = 1.0}).size(), 2u);
}

TEST(FaceCascadeRects, NearbyRegionsAreJoinedWhenTheirJointBoxWastesLittle) {
  // Two 3x3-cell regions side by side with a gap of 1 cell: joint box 7x3 = 21 against 18.
  const auto side = cells(20, 20, {{1, 1}, {5, 1}});
  EXPECT_EQ(contentRects(side, 320, 320, {.maxWaste = 1.3}).size(), 1u);
  EXPECT_EQ(contentRects(side, 320, 320, {.maxWaste = 1.1}).size(), 2u);
  // Far apart on a diagonal: the joint box is mostly empty.
  EXPECT_EQ(contentRects(cells(20, 20, {{1, 1}, {15, 15}}), 320, 320, {.maxWaste = 1.3}).size(), 2u);
  EXPECT_TRUE(contentRects(cells(4, 4, {}), 64, 64).empty());
}

TEST(FaceCascadeRects, ManySpecksGiveFewRectanglesThatStillCoverEveryOne) {
  // A speck every 5 cells over 1024 x 1024 cells (16384 px a side): 42025 regions of their own.
  std::vector<std::pair<int, int>> specks;
  for (int r = 0; r < 1024; r += 5)
    for (int c = 0; c < 1024; c += 5) specks.emplace_back(c, r);
  for (const std::size_t most : {1u, 4u, 12u}) {
    const auto rects = contentRects(cells(1024, 1024, specks), 16384, 16384, {.mostRects = most});
    EXPECT_GE(rects.size(), 1u);
    EXPECT_LE(rects.size(), most);
    for (const auto& [c, r] : specks) {
      const platform::Point centre{c * 16 + 8.0, r * 16 + 8.0};
      EXPECT_TRUE(std::any_of(rects.begin(), rects.end(),
                              [&](const Rect& rect) { return rect.contains(centre); }))
          << "speck at cell " << c << "," << r << " with at most " << most;
      if (HasFailure()) return;
    }
  }
}

TEST(FaceCascadeScale, TheSearchScaleSpendsTheBudgetAndNeverEnlargesBeyondTheCap) {
  EXPECT_DOUBLE_EQ(searchScale(4'000'000, 1'000'000, 1.0), 0.5);
  EXPECT_DOUBLE_EQ(searchScale(250'000, 1'000'000, 1.0), 1.0);
  EXPECT_DOUBLE_EQ(searchScale(0, 1'000'000, 1.5), 1.5);
}

TEST(FaceCascadeScale, NetworkSidesAreMultiplesOf32) {
  for (const auto& [pixels, side] : {std::pair{1, 32}, {32, 32}, {33, 64}, {1080, 1088}, {0, 32}})
    EXPECT_EQ(networkSide(pixels), side) << pixels;
}

TEST(FaceCascadeBands, EachPassReportsOnlyTheSizesItSeesWell) {
  const CascadeBands b;
  struct Case {
    Band band;
    float size, score;
    bool held;
  } cases[] = {
      {b.search, 40, 0.9f, true},   {b.search, 40, 0.69f, false}, {b.search, 20, 0.9f, false},
      {b.search, 200, 0.9f, false}, {b.weak, 20, 0.2f, true},     {b.weak, 20, 0.1f, false},
      {b.weak, 8, 0.9f, false},     {b.whole, 300, 0.8f, true},   {b.whole, 16, 0.99f, false},
      {b.refined, 44, 0.66f, true}, {b.refined, 100, 0.99f, false},
      {b.agreeing, 44, 0.5f, true}, {b.agreeing, 44, 0.4f, false}, {b.agreeing, 20, 0.9f, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.band.holds({0, 0, c.size, c.size * 0.8f, c.score}), c.held)
        << c.size << " " << c.score;
}

TEST(FaceCascadeRefine, TheWindowPutsTheFaceAt44PixelsOf96AndCentresIt) {
  const Window w = refineWindow({100, 200, 22, 20, 0.3f}, 96, 44);
  EXPECT_DOUBLE_EQ(w.side, 48);
  EXPECT_DOUBLE_EQ(w.left, 111 - 24);
  EXPECT_DOUBLE_EQ(w.top, 210 - 24);
  // A face found at the window's centre, 44 px there, maps back onto the candidate.
  const Candidate back = toImage({26, 26, 44, 44, 0.9f}, w.left, w.top, 96 / w.side, 96 / w.side);
  EXPECT_NEAR(back.left, 111 - 11, 1e-4);
  EXPECT_NEAR(back.width, 22, 1e-4);
}

TEST(FaceCascadeRefine, WeakCandidatesAreMergedThoseAlreadyFoundDroppedTheStrongestKept) {
  const std::vector<Candidate> weak = {
      {0, 0, 20, 20, 0.3f},   {1, 0, 20, 20, 0.2f},    // one candidate twice
      {100, 0, 20, 20, 0.5f},                           // already accepted
      {200, 0, 20, 20, 0.4f}, {300, 0, 20, 20, 0.16f},
  };
  const std::vector<Candidate> accepted = {{101, 1, 20, 20, 0.9f}};
  const auto looks = toRefine(weak, accepted, 0.3f, 2);
  ASSERT_EQ(looks.size(), 2u);
  EXPECT_FLOAT_EQ(looks[0].score, 0.4f);
  EXPECT_FLOAT_EQ(looks[1].score, 0.3f);
  EXPECT_NEAR(looks[1].left, (0.3 * 0 + 0.2 * 1) / 0.5, 1e-5);
  // A limit of none gives none, not all.
  EXPECT_TRUE(toRefine(weak, accepted, 0.3f, 0).empty());
}

TEST(FaceCascadeRefine, PassCandidatesMapBackThroughTheirOffsetAndEachAxisScale) {
  const Candidate c = toImage({10, 20, 30, 40, 0.7f}, 100, 50, 0.5, 0.5);
  EXPECT_FLOAT_EQ(c.left, 120);
  EXPECT_FLOAT_EQ(c.top, 90);
  EXPECT_FLOAT_EQ(c.width, 60);
  EXPECT_FLOAT_EQ(c.height, 80);
  EXPECT_FLOAT_EQ(c.score, 0.7f);
  // A 300x240 photo passed at 256x205: down is 205/240, not 256/300, or a face touching the
  // pass's bottom would end below the image.
  const Candidate bottom = toImage({0, 165, 40, 40, 0.9f}, 0, 0, 256.0 / 300, 205.0 / 240);
  EXPECT_NEAR(bottom.top + bottom.height, 240, 1e-4);
  EXPECT_NEAR(bottom.left + bottom.width, 40 * 300 / 256.0, 1e-4);
}

TEST(FaceCascadeBands, TheSearchPassTakesOverWhereTheWholePassIsNotSure) {
  const CascadeBands b;
  // A 2560-px photo searched at 0.6: the whole pass (256/2560) is sure from 320 px, which is 192 px
  // in the search pass.
  EXPECT_FLOAT_EQ(searchBand(b, 0.6, 256.0 / 2560).maxSize, b.wholeTrusted * 6);
  // A 1920-px screen searched at half scale: the whole pass is sure from 240 px, 120 in the
  // search pass, within the usual band.
  EXPECT_FLOAT_EQ(searchBand(b, 0.5, 256.0 / 1920).maxSize, b.search.maxSize);
  // A small image searched at full scale, whole pass at scale 1: the usual band.
  EXPECT_FLOAT_EQ(searchBand(b, 1.0, 1.0).maxSize, b.search.maxSize);
  EXPECT_FLOAT_EQ(searchBand(b, 0.5, 256.0 / 1920).minSize, b.search.minSize);
}

}  // namespace
