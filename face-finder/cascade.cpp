/*
 * Plans where, how finely and for which face sizes the detector looks, without running the
 * network. Grey pixels become a grid of content cells, the grid becomes a few rectangles, and
 * their pixel count against the budget gives the scale that in turn widens the size band. Weak
 * candidates then become square windows for a closer look, and what a pass finds is mapped back to
 * image pixels. Nothing is kept between calls: each step works from its arguments alone.
 */
#include "face-finder/cascade.hpp"

#include <algorithm>
#include <cmath>

namespace facefinder {

CellMask contentCells(const std::uint8_t* grey, int width, int height, std::ptrdiff_t stride,
                      const ContentMask& tuning) {
  const int cell = tuning.cell;
  const double minDeviation = tuning.minDeviation;
  const double maxRepeatShare = tuning.maxRepeatShare;
  CellMask mask;
  mask.cell = cell;
  mask.columns = (width + cell - 1) / cell;
  mask.rows = (height + cell - 1) / cell;
  mask.content.assign(static_cast<std::size_t>(mask.columns) * mask.rows, 0);
  std::vector<std::uint64_t> sum(mask.columns), squares(mask.columns);
  std::vector<std::uint32_t> repeats(mask.columns);
  // Pixels are read line by line in memory order, so one row of cells is summed at a time, with a
  // running total per column of cells.
  for (int row = 0; row < mask.rows; ++row) {
    std::fill(sum.begin(), sum.end(), 0);
    std::fill(squares.begin(), squares.end(), 0);
    std::fill(repeats.begin(), repeats.end(), 0);
    const int y0 = row * cell;
    const int y1 = std::min(height, y0 + cell);
    for (int y = y0; y < y1; ++y) {
      const std::uint8_t* line = grey + static_cast<std::ptrdiff_t>(y) * stride;
      for (int c = 0; c < mask.columns; ++c) {
        const int x0 = c * cell, x1 = std::min(width, x0 + cell);
        std::uint64_t s = 0, q = 0;
        std::uint32_t same = 0;
        for (int x = x0; x < x1; ++x) {
          const std::uint32_t v = line[x];
          s += v;
          q += v * v;
          // The left neighbour may lie in the cell before; only the image's first column has none
          // to compare with.
          if (x > 0 && line[x - 1] == v) ++same;
        }
        sum[c] += s;
        squares[c] += q;
        repeats[c] += same;
      }
    }
    for (int c = 0; c < mask.columns; ++c) {
      // The pixels really in the cell, so partial cells are judged by their own size: at width 100
      // and cell 16 the seventh column is 4 pixels wide.
      const double n = static_cast<double>(y1 - y0) * (std::min(width, (c + 1) * cell) - c * cell);
      const double mean = sum[c] / n;
      const double variance = squares[c] / n - mean * mean;
      const bool varied = variance > minDeviation * minDeviation;
      const bool drawn = repeats[c] > maxRepeatShare * n;
      mask.content[static_cast<std::size_t>(row) * mask.columns + c] = varied && !drawn;
    }
  }
  return mask;
}

namespace {

Rect unite(const Rect& a, const Rect& b) {
  return {std::min(a.minX, b.minX), std::min(a.minY, b.minY), std::max(a.maxX, b.maxX),
          std::max(a.maxY, b.maxY)};
}

}  // namespace

namespace {

// The regions of `mask`'s content cells grown by one cell each way, 8-connected, each as its
// bounding box of cells in pixels; nothing when there are more than `most`.
std::vector<Rect> regions(const CellMask& mask, int width, int height, std::size_t most) {
  const int columns = mask.columns;
  const int rows = mask.rows;
  // Grown by one cell: a face's edge may sit in a flat-looking cell.
  std::vector<std::uint8_t> grown(mask.content.size(), 0);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) {
      if (!mask.at(c, r)) continue;
      for (int dr = -1; dr <= 1; ++dr)
        for (int dc = -1; dc <= 1; ++dc) {
          const int rr = r + dr, cc = c + dc;
          if (rr >= 0 && rr < rows && cc >= 0 && cc < columns)
            grown[static_cast<std::size_t>(rr) * columns + cc] = 1;
        }
    }
  std::vector<Rect> rects;
  std::vector<int> stack;
  for (int start = 0; start < rows * columns; ++start) {
    if (!grown[static_cast<std::size_t>(start)]) continue;
    // Another region beyond `most` gives an empty list, the same answer as a mask without content;
    // contentRects tells the two apart.
    if (rects.size() == most) return {};
    int c0 = columns, r0 = rows, c1 = -1, r1 = -1;
    // A cell is cleared when pushed, not when popped, so it enters the stack once and the fill
    // ends.
    grown[static_cast<std::size_t>(start)] = 0;
    stack.push_back(start);
    while (!stack.empty()) {
      const int at = stack.back();
      stack.pop_back();
      const int r = at / columns, c = at % columns;
      c0 = std::min(c0, c), c1 = std::max(c1, c), r0 = std::min(r0, r), r1 = std::max(r1, r);
      for (int dr = -1; dr <= 1; ++dr)
        for (int dc = -1; dc <= 1; ++dc) {
          const int rr = r + dr, cc = c + dc;
          if (rr < 0 || rr >= rows || cc < 0 || cc >= columns) continue;
          const int next = rr * columns + cc;
          if (grown[static_cast<std::size_t>(next)]) {
            grown[static_cast<std::size_t>(next)] = 0;
            stack.push_back(next);
          }
        }
    }
    // Cell bounds are inclusive, hence the + 1 on the far side: columns 4 to 6 of 16 pixels in an
    // image 100 wide span 64 to 100, clipped from 112.
    const int x0 = c0 * mask.cell, y0 = r0 * mask.cell;
    rects.push_back({static_cast<double>(x0), static_cast<double>(y0),
                     static_cast<double>(std::min(width, (c1 + 1) * mask.cell)),
                     static_cast<double>(std::min(height, (r1 + 1) * mask.cell))});
  }
  return rects;
}

// The mask in cells twice as large: a cell holds content when any of its four did.
CellMask coarser(const CellMask& mask) {
  CellMask out;
  out.cell = mask.cell * 2;
  // Odd counts round up so the last column or row keeps a place: 7 columns become 4, and column 6
  // lands in column 3.
  out.columns = (mask.columns + 1) / 2;
  out.rows = (mask.rows + 1) / 2;
  out.content.assign(static_cast<std::size_t>(out.columns) * out.rows, 0);
  for (int r = 0; r < mask.rows; ++r)
    for (int c = 0; c < mask.columns; ++c)
      if (mask.at(c, r)) out.content[static_cast<std::size_t>(r / 2) * out.columns + c / 2] = 1;
  return out;
}

}  // namespace

std::vector<Rect> contentRects(const CellMask& mask, int width, int height,
                               const ContentMask& tuning) {
  const double maxWaste = tuning.maxWaste;
  // At least one: the reducing loop below joins pairs, and with a limit of zero it would reach for
  // a second rectangle when one is left.
  const std::size_t mostRects = std::max<std::size_t>(1, tuning.mostRects);
  // Regions are joined pair by pair below; so many that this would take long come from specks
  // scattered over the image, looked at in coarser cells instead.
  const std::size_t mostRegions = 16 * mostRects;
  std::vector<Rect> rects;
  for (CellMask cells = mask;; cells = coarser(cells)) {
    rects = regions(cells, width, height, mostRegions);
    const bool any = std::find(cells.content.begin(), cells.content.end(), 1) != cells.content.end();
    // No rectangles although cells hold content means too many regions, so the grid is coarsened
    // again. This ends, as the grid shrinks towards a single cell, which is one region.
    if (!rects.empty() || !any) break;
  }
  // Joined while a pair's joint box costs little more than the two; then, while there are too
  // many, the pair whose joint box adds the least.
  for (bool joined = true; joined;) {
    joined = false;
    for (std::size_t i = 0; i < rects.size() && !joined; ++i)
      for (std::size_t j = i + 1; j < rects.size() && !joined; ++j) {
        const Rect both = unite(rects[i], rects[j]);
        // Two 100x100 squares 20 pixels apart have a joint box of 22000 pixels against 20000 of
        // their own, so they join when `maxWaste` is 1.1 or more. The scan then restarts, since
        // the larger box may now join one it was too far from before.
        if (area(both) <= maxWaste * (area(rects[i]) + area(rects[j]))) {
          rects[i] = both;
          rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(j));
          joined = true;
        }
      }
  }
  while (rects.size() > mostRects) {
    std::size_t bestI = 0, bestJ = 1;
    long bestCost = -1;
    for (std::size_t i = 0; i < rects.size(); ++i)
      for (std::size_t j = i + 1; j < rects.size(); ++j) {
        const long cost = area(unite(rects[i], rects[j])) - area(rects[i]) - area(rects[j]);
        if (bestCost < 0 || cost < bestCost) bestCost = cost, bestI = i, bestJ = j;
      }
    rects[bestI] = unite(rects[bestI], rects[bestJ]);
    // bestJ is always above bestI, so erasing it leaves the joined rectangle in its place.
    rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(bestJ));
  }
  return rects;
}

double searchScale(long contentPixels, double budgetPixels, double maxScale) {
  // Without content there is nothing to divide the budget by, and the finest scale allowed is
  // returned.
  if (contentPixels <= 0) return maxScale;
  // Pixels grow with the square of the scale, hence the root: 4 million content pixels on a budget
  // of 1 million give 0.5.
  return std::min(maxScale, std::sqrt(budgetPixels / static_cast<double>(contentPixels)));
}

Band searchBand(const CascadeBands& bands, double searchScale, double wholeScale) {
  Band band = bands.search;
  // Turns a size in the whole pass's pixels into the search pass's: 40 at whole scale 0.25 is 160
  // in the image, and 160 at search scale 1. The maximum below means the band is only ever
  // widened.
  const double handedOver = bands.wholeTrusted * searchScale / wholeScale;
  band.maxSize = static_cast<float>(std::max<double>(band.maxSize, handedOver));
  return band;
}

// 33 becomes 64, 64 stays, and zero still gives 32.
int networkSide(int pixels) { return std::max(32, (pixels + 31) / 32 * 32); }

// A candidate of size 40 with `windowSide` 192 and `face` 64 gets a window of 120 pixels; scaling
// it by 1.6 to 192 brings the candidate to 64. The window is not clipped, so left and top can be
// negative. `face` must not be zero.
Window refineWindow(const Candidate& c, int windowSide, float face) {
  const double side = static_cast<double>(c.size()) * windowSide / face;
  const double centreX = c.left + c.width / 2.0;
  const double centreY = c.top + c.height / 2.0;
  return {centreX - side / 2, centreY - side / 2, side};
}

// The limit counts candidates kept, not those dropped as known, and cuts in the order
// mergeOverlapping returns, so that order decides which survive. One threshold serves both the
// merging and the test against accepted faces.
std::vector<Candidate> toRefine(const std::vector<Candidate>& weak,
                                const std::vector<Candidate>& accepted, float overlap,
                                std::size_t limit) {
  std::vector<Candidate> out;
  for (const Candidate& c : mergeOverlapping(weak, overlap)) {
    if (out.size() == limit) break;
    const bool known = std::any_of(accepted.begin(), accepted.end(), [&](const Candidate& a) {
      return overlapRatio(a, c) > overlap;
    });
    if (!known) out.push_back(c);
  }
  return out;
}

// Position is unscaled and then shifted, size only unscaled: left 30 at scale 0.5 in a pass
// starting at 100 is 160 in the image. Both scales must be non-zero.
Candidate toImage(const Candidate& c, double left, double top, double scaleX, double scaleY) {
  return {static_cast<float>(left + c.left / scaleX), static_cast<float>(top + c.top / scaleY),
          static_cast<float>(c.width / scaleX), static_cast<float>(c.height / scaleY), c.score};
}

}  // namespace facefinder
