#include "face-finder/blazeface.hpp"

#include <algorithm>
#include <cmath>

#include "face-finder/anchors.hpp"
#include "face-finder/cascade.hpp"
#include "face-finder/digest.hpp"
#include "face-finder/network.hpp"
#include "face-finder/pixels.hpp"

namespace facefinder {

namespace {

// The network's files are small; anything larger is not theirs.
constexpr std::size_t kMostModelBytes = 16u << 20;

// One image fed to the network: where it comes from in the image and at what scale.
struct View {
  double left = 0, top = 0, scaleX = 1, scaleY = 1;
  int width = 0, height = 0;
};

// One output head of a network: its score and box maps, cells `stride` input pixels apart with
// `perCell` anchors each.
struct Head {
  const char* scores;
  const char* boxes;
  int stride, perCell;
};
// The first network's two heads, and the second network's one.
const std::vector<Head> kHeads = {{"scores16", "boxes16", 16, 2}, {"scores32", "boxes32", 32, 6}};
const std::vector<Head> kFullHeads = {{"scores4", "boxes4", 4, 1}};

// The candidates of each view (all framed to one size), in image pixels, scoring at least
// `threshold`.
std::vector<std::vector<Candidate>> runViews(Network& net, const RgbImage& rgb,
                                             const std::vector<View>& views, int frameWidth,
                                             int frameHeight, float threshold,
                                             const std::vector<Head>& heads = kHeads) {
  Network::Pass pass = net.pass(static_cast<int>(views.size()), frameHeight, frameWidth);
  const std::size_t plane = static_cast<std::size_t>(frameWidth) * frameHeight;
  for (std::size_t i = 0; i < views.size(); ++i) {
    const View& v = views[i];
    sampleInto(rgb, v.left, v.top, v.scaleX, v.scaleY, v.width, v.height,
               pass.input() + i * 3 * plane, frameWidth, frameHeight);
  }
  pass.run();
  std::vector<std::vector<Candidate>> found(views.size());
  for (std::size_t i = 0; i < views.size(); ++i) {
    std::vector<Candidate> raw;
    for (const Head& head : heads) {
      int sc = 0, sr = 0, scol = 0, bc = 0, br = 0, bcol = 0;
      const std::vector<float> scores = pass.planes(head.scores, static_cast<int>(i), sc, sr, scol);
      const std::vector<float> boxes = pass.planes(head.boxes, static_cast<int>(i), bc, br, bcol);
      if (sc != head.perCell || bc != 16 * head.perCell || sr != br || scol != bcol ||
          sr * head.stride != frameHeight || scol * head.stride != frameWidth)
        throw std::runtime_error("unexpected network output");
      decodeHead({sr, scol, head.stride, head.perCell, scores.data(), boxes.data()}, threshold,
                 raw);
    }
    for (const Candidate& c : raw)
      found[i].push_back(toImage(c, views[i].left, views[i].top, views[i].scaleX, views[i].scaleY));
  }
  return found;
}

// A view of the image's rectangle at `scale`, its sides rounded to whole pixels.
View viewOf(double left, double top, double width, double height, double scale) {
  View v;
  v.left = left, v.top = top;
  v.width = std::max(1, static_cast<int>(std::lround(width * scale)));
  v.height = std::max(1, static_cast<int>(std::lround(height * scale)));
  v.scaleX = static_cast<double>(v.width) / width;
  v.scaleY = static_cast<double>(v.height) / height;
  return v;
}

// A candidate's size in the pass that found it.
Candidate inPass(const Candidate& c, const View& v) {
  return {0, 0, static_cast<float>(c.width * v.scaleX), static_cast<float>(c.height * v.scaleY),
          c.score};
}

}  // namespace

BlazeFace::BlazeFace(const ModelFiles& files, const Tuning& tuning) : tuning_(tuning) {
  const auto weightBytes = readChecked(files.weights, FACE_WEIGHTS_SHA256, kMostModelBytes);
  const auto layerBytes = readChecked(files.layers, FACE_LAYERS_SHA256, kMostModelBytes);
  const auto fullWeights =
      readChecked(files.fullWeights, FACE_FULL_WEIGHTS_SHA256, kMostModelBytes);
  const auto fullLayers =
      readChecked(files.fullLayers, FACE_FULL_LAYERS_SHA256, kMostModelBytes);
  // Both networks or none: a detector with one of them would find other faces than the program's.
  if (!weightBytes || !layerBytes || !fullWeights || !fullLayers) return;
  auto net = std::make_unique<Network>(std::string(layerBytes->begin(), layerBytes->end()),
                                       *weightBytes);
  full_ = std::make_unique<Network>(std::string(fullLayers->begin(), fullLayers->end()),
                                    *fullWeights, net.get());
  net_ = std::move(net);
}
BlazeFace::~BlazeFace() = default;

std::vector<std::string> BlazeFace::implementations() const {
  if (!net_) return {};
  std::vector<std::string> names = net_->implementations();
  for (const std::string& name : full_->implementations()) names.push_back(name);
  return names;
}

std::vector<Network::Run> BlazeFace::passes() const {
  if (!net_) return {};
  std::vector<Network::Run> runs = net_->runs();
  for (const Network::Run& run : full_->runs()) runs.push_back(run);
  return runs;
}

std::vector<DetectorBox> BlazeFace::detect(const platform::image::Bitmap& shown) {
  if (shown.width == 0 || shown.height == 0 || !net_) return {};
  const std::optional<RgbImage> rgb = toRgb(shown);
  if (!rgb) return {};
  const Tuning& t = tuning_;
  const CascadeBands& bands = t.bands;
  const int width = rgb->width, height = rgb->height;
  std::vector<Candidate> accepted, weak;

  // 1. The whole image, for large faces.
  const double wholeScale = static_cast<double>(t.wholeSide) / std::max(width, height);
  {
    const View v = viewOf(0, 0, width, height, wholeScale);
    const auto found = runViews(*net_, *rgb, {v}, networkSide(v.width), networkSide(v.height),
                                bands.lowestScore);
    for (const Candidate& c : found[0])
      if (bands.whole.holds(inPass(c, v))) accepted.push_back(c);
  }

  // 2. The content, at the finest scale the budget allows.
  const ContentMask& m = t.content;
  const std::vector<Rect> rects = [&] {
    const RgbImage grey = toGrey(*rgb);
    return contentRects(
        contentCells(grey.data, width, height, static_cast<std::ptrdiff_t>(grey.stride), m),
        width, height, m);
  }();
  long content = 0;
  for (const Rect& r : rects) content += area(r);
  const double scale = searchScale(content, t.searchBudget, t.searchMaxScale);
  // A rectangle of content searched at `s`: what it sees well accepted, the rest kept for later.
  const auto searchRect = [&](const Rect& r, double s, std::vector<Candidate>& doubts) {
    const Band search = searchBand(bands, s, wholeScale);
    const View v = viewOf(r.minX, r.minY, r.width(), r.height(), s);
    const auto found = runViews(*net_, *rgb, {v}, networkSide(v.width), networkSide(v.height),
                                bands.lowestScore);
    for (const Candidate& c : found[0]) {
      const Candidate seen = inPass(c, v);
      if (search.holds(seen))
        accepted.push_back(c);
      else if (bands.weak.holds(seen) || bands.doubtful.holds(seen))
        doubts.push_back(c);
    }
  };
  for (const Rect& r : rects) searchRect(r, scale, weak);

  // 2b. Content with more candidates than second looks (a meeting of many small faces): the
  // rectangles holding them searched again, finer, within a budget of their own; what that sees
  // replaces the first search's candidates there.
  std::vector<Candidate> looks = toRefine(weak, accepted, bands.mergeOverlap, weak.size());
  if (looks.size() > t.mostRefined) {
    const auto holds = [](const Rect& r, const Candidate& c) {
      const double x = c.left + c.width / 2.0, y = c.top + c.height / 2.0;
      return x >= r.minX && x < r.maxX && y >= r.minY && y < r.maxY;
    };
    std::vector<Rect> crowded;
    long crowdedArea = 0;
    for (const Rect& r : rects)
      if (std::any_of(looks.begin(), looks.end(), [&](const Candidate& c) { return holds(r, c); }))
        crowded.push_back(r), crowdedArea += area(r);
    const double fine = searchScale(crowdedArea, t.crowdBudget, t.crowdMaxScale);
    if (fine >= scale * t.crowdFiner) {
      std::vector<Candidate> finer;
      for (const Rect& r : crowded) searchRect(r, fine, finer);
      weak.erase(std::remove_if(weak.begin(), weak.end(),
                                [&](const Candidate& c) {
                                  return std::any_of(crowded.begin(), crowded.end(),
                                                     [&](const Rect& r) { return holds(r, c); });
                                }),
                 weak.end());
      weak.insert(weak.end(), finer.begin(), finer.end());
      looks = toRefine(weak, accepted, bands.mergeOverlap, weak.size());
    }
  }
  if (looks.size() > t.mostRefined) looks.resize(t.mostRefined);

  // 3. A closer look at the candidates not trusted yet, in batches of windows of one size. A box
  // on its candidate but below the band is reported when its score and the `known` ones before it
  // average high enough; when they do not, it is kept in `doubts` (its score that average). A
  // look at a box already in doubt reports by its own score alone only from `doubtAlone`.
  std::vector<Candidate> uncertain;  // the second looks' boxes below their band
  const auto lookAgain = [&](const std::vector<Candidate>& targets, int known,
                             std::vector<Candidate>* doubts) {
    const std::size_t batch = static_cast<std::size_t>(std::max(1, t.refineBatch));
    for (std::size_t first = 0; first < targets.size(); first += batch) {
      const std::size_t last = std::min(targets.size(), first + batch);
      std::vector<View> views;
      for (std::size_t i = first; i < last; ++i) {
        const Window w = refineWindow(targets[i], t.refineSide, t.refineFace);
        const double s = t.refineSide / w.side;
        views.push_back({w.left, w.top, s, s, t.refineSide, t.refineSide});
      }
      const int side = networkSide(t.refineSide);
      const auto found = runViews(*net_, *rgb, views, side, side, bands.lowestScore);
      for (std::size_t i = 0; i < found.size(); ++i)
        for (const Candidate& c : found[i]) {
          const Candidate seen = inPass(c, views[i]);
          if (known == 1 && bands.lastLook.holds(seen) && c.score < bands.refined.minScore)
            uncertain.push_back(c);
          if (bands.refined.holds(seen) && (known == 1 || c.score >= bands.doubtAlone)) {
            accepted.push_back(c);
          } else if (const Candidate& look = targets[first + i];
                     bands.agreeing.holds(seen) && overlapRatio(c, look) > bands.mergeOverlap) {
            const float agreed = (c.score + known * look.score) / (known + 1);
            const Candidate box{c.left, c.top, c.width, c.height, agreed};
            if (agreed >= bands.agreedScore)
              accepted.push_back(box);
            else if (doubts)
              doubts->push_back(box);
          }
        }
    }
  };
  std::vector<Candidate> doubts;
  lookAgain(looks, 1, &doubts);
  // The doubtful boxes looked at once more, centred on what the second look saw.
  const std::vector<Candidate> thirdLooks =
      toRefine(doubts, accepted, bands.mergeOverlap, t.mostThirdLooks);
  lookAgain(thirdLooks, 2, nullptr);

  // 3b. The second looks' boxes that none of that reported, the strongest first, looked at last
  // by the second network, the box at the size it sees best: its box on the look reports a face.
  // `fullLook` gives, per box, the second network's strongest box on it (score 0 for none).
  const auto fullLook = [&](const std::vector<Candidate>& boxes, int windowSide, float face) {
    std::vector<Candidate> bestOn(boxes.size());
    const std::size_t batch = static_cast<std::size_t>(std::max(1, t.lastLookBatch));
    for (std::size_t first = 0; first < boxes.size(); first += batch) {
      const std::size_t last = std::min(boxes.size(), first + batch);
      std::vector<View> views;
      for (std::size_t i = first; i < last; ++i) {
        const Window w = refineWindow(boxes[i], windowSide, face);
        const double s = windowSide / w.side;
        views.push_back({w.left, w.top, s, s, windowSide, windowSide});
      }
      const int side = networkSide(windowSide);
      const auto found = runViews(*full_, *rgb, views, side, side, bands.lowestScore, kFullHeads);
      for (std::size_t i = 0; i < found.size(); ++i)
        for (const Candidate& c : found[i])
          if (overlapRatio(c, boxes[first + i]) >= bands.lastLookOverlap &&
              c.score > bestOn[first + i].score)
            bestOn[first + i] = c;
    }
    return bestOn;
  };
  const std::vector<Candidate> lastLooks =
      toRefine(uncertain, accepted, bands.lastLookOverlap, t.mostLastLooks);
  for (const Candidate& seen : fullLook(lastLooks, t.lastLookSide, t.lastLookFace))
    if (seen.score >= bands.lastLookScore) accepted.push_back(seen);

  // 4. One merge across the passes, parts of larger faces dropped.
  const std::vector<Candidate> merged = dropNested(
      mergeOverlapping(std::move(accepted), bands.mergeOverlap), t.nestedShare, t.nestedRatio);

  // 5. The weakest faces reported checked by the second network: dropped when it sees no face
  // there at all.
  std::vector<std::size_t> weakest;
  for (std::size_t i = 0; i < merged.size(); ++i)
    if (merged[i].score < bands.checkedBelow) weakest.push_back(i);
  std::stable_sort(weakest.begin(), weakest.end(),
                   [&](std::size_t a, std::size_t b) { return merged[a].score < merged[b].score; });
  if (weakest.size() > t.mostChecked) weakest.resize(t.mostChecked);
  std::vector<Candidate> checked;
  for (const std::size_t i : weakest) checked.push_back(merged[i]);
  const std::vector<Candidate> seen = fullLook(checked, t.checkSide, t.checkFace);
  std::vector<bool> unseen(merged.size(), false);
  for (std::size_t k = 0; k < weakest.size(); ++k) unseen[weakest[k]] = seen[k].score <= 0;

  // Back to fractions of the image, lower-left origin.
  std::vector<DetectorBox> faces;
  for (std::size_t i = 0; i < merged.size(); ++i) {
    if (unseen[i]) continue;
    const Candidate& c = merged[i];
    const double left = c.left / static_cast<double>(width);
    const double top = c.top / static_cast<double>(height);
    const double w = c.width / static_cast<double>(width);
    const double h = c.height / static_cast<double>(height);
    faces.push_back({left, 1.0 - (top + h), w, h, c.score});
  }
  return faces;
}

}  // namespace facefinder
