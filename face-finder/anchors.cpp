#include "face-finder/anchors.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace facefinder {

float scoreOf(float logit) {
  return 1.0f / (1.0f + std::exp(-std::clamp(logit, -100.0f, 100.0f)));
}

void decodeHead(const HeadMap& head, float threshold, std::vector<Candidate>& out) {
  const std::ptrdiff_t plane = static_cast<std::ptrdiff_t>(head.rows) * head.columns;
  for (int k = 0; k < head.perCell; ++k) {
    for (int row = 0; row < head.rows; ++row) {
      for (int column = 0; column < head.columns; ++column) {
        const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(row) * head.columns + column;
        const float score = scoreOf(head.logits[k * plane + at]);
        if (!(score >= threshold)) continue;
        const float* r = head.regressors + static_cast<std::ptrdiff_t>(k) * 16 * plane + at;
        const float centreX = (column + 0.5f) * head.stride + r[0];
        const float centreY = (row + 0.5f) * head.stride + r[plane];
        const float width = r[2 * plane];
        const float height = r[3 * plane];
        if (!(width > 0 && height > 0)) continue;
        out.push_back({centreX - width / 2, centreY - height / 2, width, height, score});
      }
    }
  }
}

float overlapRatio(const Candidate& a, const Candidate& b) {
  const float w = std::min(a.left + a.width, b.left + b.width) - std::max(a.left, b.left);
  const float h = std::min(a.top + a.height, b.top + b.height) - std::max(a.top, b.top);
  if (w <= 0 || h <= 0) return 0;
  const float common = w * h;
  const float all = a.width * a.height + b.width * b.height - common;
  return all > 0 ? common / all : 0;
}

std::vector<Candidate> mergeOverlapping(std::vector<Candidate> candidates, float overlap) {
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
  std::vector<Candidate> merged;
  std::vector<bool> taken(candidates.size(), false);
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (taken[i]) continue;
    const Candidate& best = candidates[i];
    double sum = 0, left = 0, top = 0, right = 0, bottom = 0;
    for (std::size_t j = i; j < candidates.size(); ++j) {
      if (taken[j] || (j != i && overlapRatio(best, candidates[j]) <= overlap)) continue;
      taken[j] = true;
      const Candidate& c = candidates[j];
      sum += c.score;
      left += c.score * c.left;
      top += c.score * c.top;
      right += c.score * (c.left + c.width);
      bottom += c.score * (c.top + c.height);
    }
    merged.push_back({static_cast<float>(left / sum), static_cast<float>(top / sum),
                      static_cast<float>((right - left) / sum),
                      static_cast<float>((bottom - top) / sum), best.score});
  }
  return merged;
}

std::vector<Candidate> dropNested(const std::vector<Candidate>& candidates, float share,
                                  float ratio) {
  std::vector<Candidate> kept;
  for (const Candidate& c : candidates) {
    const bool nested = std::any_of(candidates.begin(), candidates.end(), [&](const Candidate& big) {
      if (big.size() < ratio * c.size() || big.score < c.score) return false;
      const float w = std::min(c.left + c.width, big.left + big.width) - std::max(c.left, big.left);
      const float h = std::min(c.top + c.height, big.top + big.height) - std::max(c.top, big.top);
      return w > 0 && h > 0 && w * h >= share * c.width * c.height;
    });
    if (!nested) kept.push_back(c);
  }
  return kept;
}

}  // namespace facefinder
