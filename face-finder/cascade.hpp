#pragma once
// The plan of the detector's passes over one image, in plain geometry: where the image has content
// worth searching, at what scale, which sizes each pass may report, and where small candidates are
// looked at again. The network itself stays outside (blazeface.cpp).

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "face-finder/anchors.hpp"
#include "face-finder/tuning.hpp"
#include "platform/geometry.hpp"

namespace facefinder {

// Rectangles of the image in pixels, top-left origin, whole pixels.
using platform::Rect;

// The pixels of a rectangle.
inline long area(const Rect& r) { return std::lround(r.width() * r.height()); }

// --- Where to look ------------------------------------------------------------------------------

// Cells of `cell` x `cell` pixels over a grey image, row by row; the last row and column of cells
// may be partial. A cell holds content when its grey levels vary (standard deviation above
// `minDeviation`) and it is not flat-coloured drawing: text, lines and widgets repeat their left
// neighbour's exact level in most pixels, photographs almost never do (`maxRepeatShare`).
struct CellMask {
  int columns = 0;
  int rows = 0;
  int cell = 16;
  std::vector<std::uint8_t> content;  // columns x rows, 1 for content

  bool at(int column, int row) const { return content[static_cast<std::size_t>(row) * columns + column] != 0; }
};

CellMask contentCells(const std::uint8_t* grey, int width, int height, std::ptrdiff_t stride,
                      const ContentMask& tuning = {});

// The content cells grown by one cell each way, grouped into 8-connected regions, each region's
// bounding rectangle in pixels (clipped to the image). Rectangles whose joint bounding box wastes
// little (at most `maxWaste` times their own areas) are joined, so that a few passes cover them.
// Never more than `mostRects`: an image of many scattered specks is looked at in coarser cells
// until its regions are few, and the rectangles that cost least to join are joined.
std::vector<Rect> contentRects(const CellMask& mask, int width, int height,
                               const ContentMask& tuning = {});

// --- At what scale ------------------------------------------------------------------------------

// The scale of the search pass over `contentPixels` pixels of content: as fine as the network's
// budget of input pixels allows, never above `maxScale`.
double searchScale(long contentPixels, double budgetPixels, double maxScale);

// A side rounded up to the network's granularity (its coarsest map has a cell every 32 pixels).
int networkSide(int pixels);

// --- What each pass may report ------------------------------------------------------------------

// The search pass's band when it runs at `searchScale` and the whole pass at `wholeScale`: it also
// takes the faces too small for the whole pass to be sure of, however large they are here.
Band searchBand(const CascadeBands& bands, double searchScale, double wholeScale);

// --- A second look at small candidates ----------------------------------------------------------

// The window (in image pixels, a square, possibly reaching past the image) whose scaling to
// `side` pixels puts the candidate's face at about `face` pixels, centred on it.
struct Window {
  double left = 0;
  double top = 0;
  double side = 0;
};
Window refineWindow(const Candidate& inImage, int side, float face);

// The weak candidates worth a second look: merged among themselves, those already covered by an
// accepted face dropped, the strongest `limit` kept.
std::vector<Candidate> toRefine(const std::vector<Candidate>& weak,
                                const std::vector<Candidate>& accepted, float overlap,
                                std::size_t limit);

// A candidate of a pass mapped back to image pixels: the pass saw the image from (`left`, `top`)
// scaled by `scaleX` across and `scaleY` down (a pass's sides are rounded to whole pixels each on
// its own, so the two differ slightly).
Candidate toImage(const Candidate& c, double left, double top, double scaleX, double scaleY);

}  // namespace facefinder
