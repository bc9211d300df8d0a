#pragma once
// Every choice of the detector that measurement may move, in one place: what each pass may report
// (sizes and scores), how much of the image each pass looks at, how much work one image may cost.
// The program hands one Tuning to the detector when it creates it; the figures behind the values
// are in bench/README.md.

#include <cstddef>

#include "face-finder/anchors.hpp"

namespace facefinder {

// What a pass may report. Sizes are the box's longer side in the pass's input pixels.
struct Band {
  float minSize = 0;
  float maxSize = 1e9f;
  float minScore = 0;

  bool holds(const Candidate& c) const {
    return c.score >= minScore && c.size() >= minSize && c.size() <= maxSize;
  }
};

struct CascadeBands {
  Band whole{24, 1e9f, 0.70f};   // one pass over the whole image, wholeSide on its longer side
  Band search{28, 128, 0.70f};   // the content at the search scale
  Band weak{10, 28, 0.15f};      // search candidates not trusted as they are, looked at again:
  Band doubtful{28, 128, 0.35f}; // small ones from a low score, larger ones from a middling one
  Band refined{26, 96, 0.65f};   // what the second look reports (the face about refineFace there)
  Band agreeing{26, 96, 0.45f};  // a second look's box below `refined` but on its candidate ...
  float agreedScore = 0.64f;     // ... reported when the two scores average this much
  float doubtAlone = 0.68f;      // a third look's box reported on its own score from this one
  Band lastLook{26, 96, 0.45f};  // a second look's box below `refined` looked at last ...
  float lastLookScore = 0.30f;   // ... reported when the second network's box on it scores this
  float lastLookOverlap = 0.5f;  // that box on the look (intersection over union), and looks merged
  float checkedBelow = 0.80f;    // a face reported under this score is dropped when the second
                                 // network sees no box on it (none from lowestScore)
  float wholeTrusted = 32;       // the whole pass's scores hold from this size on
  float lowestScore = 0.15f;     // decoding threshold of every pass
  float mergeOverlap = 0.3f;     // boxes overlapping more (intersection over union) are one face
};

// Where the image holds content worth searching (cascade.hpp, contentCells and contentRects).
struct ContentMask {
  int cell = 16;                // pixels per side of a cell
  double minDeviation = 6.0;    // grey standard deviation of a cell with content
  double maxRepeatShare = 0.5;  // share of pixels repeating their left neighbour in drawn UI
  double maxWaste = 1.3;        // rectangles joined while their joint box costs this much more
  std::size_t mostRects = 12;   // passes over content at most (small images of many specks)
};

struct Tuning {
  CascadeBands bands;
  ContentMask content;
  int wholeSide = 256;             // the whole image's pass: pixels on its longer side
  double searchBudget = 600'000;   // input pixels of all search passes together
  double searchMaxScale = 1.0;     // never larger than the image itself
  std::size_t mostRefined = 128;   // second looks at most
  // Content holding more candidates than second looks is searched again within `crowdBudget`
  // input pixels, never above `crowdMaxScale`, when that is `crowdFiner` times the first search.
  double crowdBudget = 900'000;
  double crowdMaxScale = 1.6;
  double crowdFiner = 1.25;
  std::size_t mostThirdLooks = 64;  // looks again at boxes a second look left in doubt, at most
  // Boxes a second look left below its band, looked at last by the second network, at most, and
  // faces reported under `checkedBelow` checked by it, the weakest first, at most: with the
  // passes' budgets above, what bounds the work of one image.
  std::size_t mostLastLooks = 32;
  std::size_t mostChecked = 8;
  int checkSide = 192;             // a check's window (the second network's pixels) ...
  float checkFace = 64;            // ... with the face at this size
  int lastLookBatch = 16;          // last looks (and checks) run together
  int lastLookSide = 192;          // a last look's window, in the second network's pixels
  float lastLookFace = 64;         // the box's size in that window
  int refineBatch = 16;            // second looks run together
  int refineSide = 96;             // a second look's window, in network pixels
  float refineFace = 44;           // the candidate's size in that window
  float nestedShare = 0.7f;        // a box this much inside a stronger face ...
  float nestedRatio = 1.6f;        // ... this many times its size is a part of it
  int threads = 2;                 // the inference library's threads
};

}  // namespace facefinder
