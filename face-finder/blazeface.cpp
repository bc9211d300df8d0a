#include "face-finder/blazeface.hpp"

#include <algorithm>
#include <cmath>
#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>
#include <system_error>

#include "face-finder/anchors.hpp"
#include "face-finder/cascade.hpp"

namespace facefinder {

namespace {

// The whole image's pass: this many pixels on its longer side.
constexpr int kWholeSide = 256;
// The search pass: at most this many input pixels in all (its share of the time), and never
// larger than the image itself.
constexpr double kSearchBudget = 600'000;
constexpr double kSearchMaxScale = 1.0;
// Second looks: at most this many, this many to a batch (the evaluation set found the same faces
// with 40 at most; fewer lost some).
constexpr std::size_t kMostRefined = 48;
constexpr int kRefineBatch = 16;

// A box mostly (this share of its area) inside a stronger face this many times its size is a part
// of that face.
constexpr float kNestedShare = 0.7f;
constexpr float kNestedRatio = 1.6f;

const std::vector<std::string> kOutputs = {"scores16", "boxes16", "scores32", "boxes32"};

// The shown pixels as 8-bit RGB (16-bit samples keep their high byte; alpha is dropped).
cv::Mat toRgb(const platform::image::Bitmap& b) {
  const int w = static_cast<int>(b.width);
  const int h = static_cast<int>(b.height);
  cv::Mat samples;
  if (b.bitDepth == 16) {
    samples.create(h, w, CV_8UC(b.channels));
    for (int y = 0; y < h; ++y) {
      const std::uint8_t* from = b.pixels.data() + static_cast<std::size_t>(y) * b.stride;
      std::uint8_t* to = samples.ptr<std::uint8_t>(y);
      for (int i = 0; i < w * b.channels; ++i) to[i] = from[2 * i];
    }
  } else {
    samples = cv::Mat(h, w, CV_8UC(b.channels), const_cast<std::uint8_t*>(b.pixels.data()),
                      b.stride);
  }
  cv::Mat rgb;
  switch (b.channels) {
    case 1: cv::cvtColor(samples, rgb, cv::COLOR_GRAY2RGB); break;
    case 2: {
      cv::Mat grey;
      cv::extractChannel(samples, grey, 0);
      cv::cvtColor(grey, rgb, cv::COLOR_GRAY2RGB);
      break;
    }
    case 3: rgb = samples; break;
    case 4: cv::cvtColor(samples, rgb, cv::COLOR_RGBA2RGB); break;
    default: return {};
  }
  return rgb;
}

// `image` scaled to `size`, smoothly when shrinking.
cv::Mat scaled(const cv::Mat& image, cv::Size size) {
  cv::Mat out;
  const bool shrinking = size.width < image.cols;
  cv::resize(image, out, size, 0, 0, shrinking ? cv::INTER_AREA : cv::INTER_LINEAR);
  return out;
}

// `image` at the top-left of a black frame whose sides are multiples of 32.
cv::Mat framed(const cv::Mat& image) {
  const int w = networkSide(image.cols);
  const int h = networkSide(image.rows);
  if (w == image.cols && h == image.rows) return image;
  cv::Mat out;
  cv::copyMakeBorder(image, out, 0, h - image.rows, 0, w - image.cols, cv::BORDER_CONSTANT,
                     cv::Scalar::all(0));
  return out;
}

}  // namespace

struct BlazeFace::Net {
  cv::dnn::Net net;

  // The candidates of each input image (all of one size), in its pixels, scoring at least
  // `threshold`.
  std::vector<std::vector<Candidate>> run(const std::vector<cv::Mat>& images, float threshold) {
    cv::Mat blob = cv::dnn::blobFromImages(images, 1.0 / 127.5, cv::Size(),
                                           cv::Scalar::all(127.5), false, false, CV_32F);
    net.setInput(blob);
    std::vector<cv::Mat> outs;
    net.forward(outs, kOutputs);
    std::vector<std::vector<Candidate>> found(images.size());
    const int strides[] = {16, 32};
    const int perCell[] = {2, 6};
    for (int head = 0; head < 2; ++head) {
      const cv::Mat& scores = outs[2 * head];
      const cv::Mat& boxes = outs[2 * head + 1];
      if (scores.dims != 4 || boxes.dims != 4 || scores.size[1] != perCell[head] ||
          boxes.size[1] != 16 * perCell[head] || scores.size[0] != static_cast<int>(images.size()))
        throw std::runtime_error("unexpected network output");
      const int rows = scores.size[2], columns = scores.size[3];
      for (std::size_t i = 0; i < images.size(); ++i) {
        const HeadMap map{rows, columns, strides[head], perCell[head],
                          scores.ptr<float>(static_cast<int>(i)),
                          boxes.ptr<float>(static_cast<int>(i))};
        decodeHead(map, threshold, found[i]);
      }
    }
    return found;
  }
};

BlazeFace::BlazeFace(const std::filesystem::path& modelPath) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(modelPath, error)) return;
  auto loaded = std::make_unique<Net>();
  loaded->net = cv::dnn::readNetFromONNX(modelPath.string());
  if (!loaded->net.empty()) net_ = std::move(loaded);
}
BlazeFace::~BlazeFace() = default;

std::vector<DetectorBox> BlazeFace::detect(const platform::image::Bitmap& shown) {
  if (shown.width == 0 || shown.height == 0 || !net_) return {};
  const cv::Mat rgb = toRgb(shown);
  if (rgb.empty()) return {};
  const int width = rgb.cols, height = rgb.rows;
  const CascadeBands bands;
  std::vector<Candidate> accepted, weak;

  // 1. The whole image, for large faces.
  const double wholeScale = static_cast<double>(kWholeSide) / std::max(width, height);
  {
    const double scale = wholeScale;
    const cv::Size size(std::max(1, static_cast<int>(std::lround(width * scale))),
                        std::max(1, static_cast<int>(std::lround(height * scale))));
    const double sx = static_cast<double>(size.width) / width;
    const double sy = static_cast<double>(size.height) / height;
    const auto found = net_->run({framed(scaled(rgb, size))}, bands.lowestScore);
    for (const Candidate& c : found[0])
      if (bands.whole.holds(c)) accepted.push_back(toImage(c, 0, 0, sx, sy));
  }

  // 2. The content, at the finest scale the budget allows.
  cv::Mat grey;
  cv::cvtColor(rgb, grey, cv::COLOR_RGB2GRAY);
  const std::vector<Rect> rects =
      contentRects(contentCells(grey.data, width, height, static_cast<std::ptrdiff_t>(grey.step)),
                   width, height);
  long content = 0;
  for (const Rect& r : rects) content += r.area();
  if (content > 0) {
    const double scale = searchScale(content, kSearchBudget, kSearchMaxScale);
    const Band search = searchBand(bands, scale, wholeScale);
    for (const Rect& r : rects) {
      const cv::Size size(std::max(1, static_cast<int>(std::lround(r.width * scale))),
                          std::max(1, static_cast<int>(std::lround(r.height * scale))));
      const double sx = static_cast<double>(size.width) / r.width;
      const double sy = static_cast<double>(size.height) / r.height;
      const cv::Mat part = scaled(rgb(cv::Rect(r.x, r.y, r.width, r.height)), size);
      const auto found = net_->run({framed(part)}, bands.lowestScore);
      for (const Candidate& c : found[0]) {
        if (search.holds(c))
          accepted.push_back(toImage(c, r.x, r.y, sx, sy));
        else if (bands.weak.holds(c) || bands.doubtful.holds(c))
          weak.push_back(toImage(c, r.x, r.y, sx, sy));
      }
    }
  }

  // 3. A closer look at the candidates not trusted yet, in batches of windows of one size.
  const std::vector<Candidate> looks =
      toRefine(weak, accepted, bands.mergeOverlap, kMostRefined);
  for (std::size_t first = 0; first < looks.size(); first += kRefineBatch) {
    const std::size_t last = std::min(looks.size(), first + kRefineBatch);
    std::vector<cv::Mat> windows;
    std::vector<Window> placed;
    for (std::size_t i = first; i < last; ++i) {
      const Window w = refineWindow(looks[i]);
      // The window's pixels: an affine map from the image, black beyond its edges.
      const double s = kRefineSide / w.side;
      const cv::Matx23d toWindow(s, 0, -w.left * s, 0, s, -w.top * s);
      cv::Mat window;
      cv::warpAffine(rgb, window, toWindow, cv::Size(kRefineSide, kRefineSide), cv::INTER_LINEAR,
                     cv::BORDER_CONSTANT, cv::Scalar::all(0));
      windows.push_back(window);
      placed.push_back(w);
    }
    const auto found = net_->run(windows, bands.lowestScore);
    for (std::size_t i = 0; i < found.size(); ++i) {
      const double s = kRefineSide / placed[i].side;
      for (const Candidate& c : found[i])
        if (bands.refined.holds(c))
          accepted.push_back(toImage(c, placed[i].left, placed[i].top, s, s));
    }
  }

  // 4. One merge across the passes, parts of larger faces dropped; back to fractions of the image, lower-left origin.
  std::vector<DetectorBox> faces;
  const std::vector<Candidate> merged = dropNested(
      mergeOverlapping(std::move(accepted), bands.mergeOverlap), kNestedShare, kNestedRatio);
  for (const Candidate& c : merged) {
    const double left = c.left / static_cast<double>(width);
    const double top = c.top / static_cast<double>(height);
    const double w = c.width / static_cast<double>(width);
    const double h = c.height / static_cast<double>(height);
    faces.push_back({left, 1.0 - (top + h), w, h, c.score});
  }
  return faces;
}

}  // namespace facefinder
