#pragma once
// The network's raw head maps turned into candidate boxes, and the merging of overlapping boxes:
// plain geometry, no inference library.

#include <vector>

namespace facefinder {

// A box with its score. Units are the caller's: pixels of the network's input when decoded,
// pixels of the image once mapped back.
struct Candidate {
  float left = 0;
  float top = 0;
  float width = 0;
  float height = 0;
  float score = 0;

  float size() const { return width > height ? width : height; }
};

// One head of the network for one image: `rows` x `columns` cells, `stride` input pixels apart,
// `perCell` anchors per cell. `logits` holds `perCell` planes of rows x columns (anchor k's score
// logit in plane k); `regressors` holds 16 planes per anchor (plane 16k + j for value j of anchor
// k: the box centre's offset from the cell's centre and the box's width and height in input pixels,
// then six key points, unused).
struct HeadMap {
  int rows = 0;
  int columns = 0;
  int stride = 0;
  int perCell = 0;
  const float* logits = nullptr;
  const float* regressors = nullptr;
};

// The logistic of a logit.
float scoreOf(float logit);

// The candidates of one head whose score reaches `threshold`, in input pixels, top-left origin.
void decodeHead(const HeadMap& head, float threshold, std::vector<Candidate>& out);

// Intersection over union of two boxes (0 when they do not meet).
float overlapRatio(const Candidate& a, const Candidate& b);

// Overlapping candidates (intersection over union above `overlap`) merged into one, their
// coordinates averaged weighted by score, keeping the strongest score; strongest first.
std::vector<Candidate> mergeOverlapping(std::vector<Candidate> candidates, float overlap);

// Without the boxes that lie inside a larger face: a box with at least `share` of its area inside
// another box `ratio` times its size or more, scoring at least as high, is a part of that face (an
// eye, a mouth, a face-like patch of its shadows). Order kept.
std::vector<Candidate> dropNested(const std::vector<Candidate>& candidates, float share,
                                  float ratio);

}  // namespace facefinder
