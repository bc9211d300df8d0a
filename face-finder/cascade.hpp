#pragma once
// The plan of the detector's passes over one image, in plain geometry: where the image has content
// worth searching, at what scale, which sizes each pass may report, and where small candidates are
// looked at again. The network itself stays outside (blazeface.cpp).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "face-finder/anchors.hpp"

namespace facefinder {

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;

  long area() const { return static_cast<long>(width) * height; }
  bool operator==(const Rect&) const = default;
};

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
                      int cell = 16, double minDeviation = 6.0, double maxRepeatShare = 0.5);

// The content cells grown by one cell each way, grouped into 8-connected regions, each region's
// bounding rectangle in pixels (clipped to the image). Rectangles whose joint bounding box wastes
// little (at most `maxWaste` times their own areas) are joined, so that a few passes cover them.
std::vector<Rect> contentRects(const CellMask& mask, int width, int height, double maxWaste = 1.3);

// --- At what scale ------------------------------------------------------------------------------

// The scale of the search pass over `contentPixels` pixels of content: as fine as the network's
// budget of input pixels allows, never above `maxScale`.
double searchScale(long contentPixels, double budgetPixels, double maxScale);

// A side rounded up to the network's granularity (its coarsest map has a cell every 32 pixels).
int networkSide(int pixels);

// --- What each pass may report ------------------------------------------------------------------

// Sizes are the box's longer side in the pass's input pixels.
struct Band {
  float minSize = 0;
  float maxSize = 1e9f;
  float minScore = 0;

  bool holds(const Candidate& c) const {
    return c.score >= minScore && c.size() >= minSize && c.size() <= maxSize;
  }
};

struct CascadeBands {
  Band whole{24, 1e9f, 0.70f};   // one pass over the whole image, 256 on its longer side
  Band search{28, 128, 0.70f};   // the content at the search scale
  Band weak{10, 28, 0.15f};      // search candidates not trusted as they are, looked at again:
  Band doubtful{28, 128, 0.35f}; // small ones from a low score, larger ones from a middling one
  Band refined{26, 72, 0.65f};   // what the second look reports (the face about 44 px there)
  float wholeTrusted = 32;       // the whole pass's scores hold from this size on
  float lowestScore = 0.15f;     // decoding threshold of every pass
  float mergeOverlap = 0.3f;
};

// The search pass's band when it runs at `searchScale` and the whole pass at `wholeScale`: it also
// takes the faces too small for the whole pass to be sure of, however large they are here.
Band searchBand(const CascadeBands& bands, double searchScale, double wholeScale);

// --- A second look at small candidates ----------------------------------------------------------

inline constexpr int kRefineSide = 96;
inline constexpr float kRefineFace = 44;

// The window (in image pixels, a square, possibly reaching past the image) whose scaling to
// kRefineSide puts the candidate's face at about kRefineFace pixels, centred on it.
struct Window {
  double left = 0;
  double top = 0;
  double side = 0;
};
Window refineWindow(const Candidate& inImage);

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
