#pragma once
// The candidate boxes of the network and their merging: plain geometry, no inference library.

#include <vector>

namespace facefinder {

// A box in the network's input square, in fractions of its side, top-left origin.
struct Candidate {
  float left = 0;
  float top = 0;
  float width = 0;
  float height = 0;
  float score = 0;
};

// Anchor centres of one output map: a grid of `cells` x `cells`, `perCell` anchors per cell, in the
// order the network lays them out (rows, then columns, then the anchors of a cell).
struct AnchorGrid {
  int cells = 0;
  int perCell = 0;
};

// The candidates of one output map: `logits` one score per anchor, `regressors` 16 values per
// anchor (box centre offset and size in input pixels, then six key points, unused), `inputSide`
// the input square's side in pixels. Only those whose score (the logistic of the logit) reaches
// `threshold`.
void decodeAnchors(const AnchorGrid& grid, const float* logits, const float* regressors,
                   float inputSide, float threshold, std::vector<Candidate>& out);

// Overlapping candidates (intersection over union above `overlap`) merged into one, their
// coordinates averaged weighted by score, keeping the strongest score; strongest first.
std::vector<Candidate> mergeOverlapping(std::vector<Candidate> candidates, float overlap);

}  // namespace facefinder
