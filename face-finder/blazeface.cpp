#include "face-finder/blazeface.hpp"

#include <algorithm>
#include <cmath>
#include <opencv2/core.hpp>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>
#include <system_error>

#include "face-finder/anchors.hpp"

namespace facefinder {

namespace {

constexpr int kInputSide = 256;
// Below this score a candidate is not a face; candidates overlapping more than kMergeOverlap are
// one face.
constexpr float kThreshold = 0.6f;
constexpr float kMergeOverlap = 0.3f;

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

}  // namespace

struct BlazeFace::Net {
  cv::dnn::Net net;
  std::vector<std::string> outputs;
};

BlazeFace::BlazeFace(std::filesystem::path modelPath) : modelPath_(std::move(modelPath)) {}
BlazeFace::~BlazeFace() = default;

void silenceInferenceLog() {
  cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
}

std::vector<DetectorBox> BlazeFace::detect(const platform::image::Bitmap& shown) {
  if (shown.width == 0 || shown.height == 0) return {};
  if (!net_) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(modelPath_, error)) return {};
    auto loaded = std::make_unique<Net>();
    loaded->net = cv::dnn::readNetFromONNX(modelPath_.string());
    if (loaded->net.empty()) return {};
    loaded->outputs = loaded->net.getUnconnectedOutLayersNames();
    net_ = std::move(loaded);
  }

  const cv::Mat rgb = toRgb(shown);
  if (rgb.empty()) return {};

  // Letterbox: the whole image scaled into the square, centred, the rest black.
  const double scale = static_cast<double>(kInputSide) / std::max(shown.width, shown.height);
  const int fitW = std::clamp(static_cast<int>(std::lround(shown.width * scale)), 1, kInputSide);
  const int fitH = std::clamp(static_cast<int>(std::lround(shown.height * scale)), 1, kInputSide);
  const int padX = (kInputSide - fitW) / 2;
  const int padY = (kInputSide - fitH) / 2;
  cv::Mat square(kInputSide, kInputSide, CV_8UC3, cv::Scalar::all(0));
  cv::resize(rgb, square(cv::Rect(padX, padY, fitW, fitH)), cv::Size(fitW, fitH), 0, 0,
             cv::INTER_AREA);
  cv::Mat input;
  square.convertTo(input, CV_32FC3, 1.0 / 127.5, -1.0);
  // The network takes NHWC: the interleaved pixels as they lie.
  const int dims[] = {1, kInputSide, kInputSide, 3};
  net_->net.setInput(cv::Mat(4, dims, CV_32F, input.ptr<float>()));
  std::vector<cv::Mat> outs;
  net_->net.forward(outs, net_->outputs);

  // Two maps (16x16 cells with 2 anchors, 8x8 with 6), each a score output (N x 1) and a box
  // output (N x 16); told apart by their shapes.
  std::vector<Candidate> candidates;
  for (const AnchorGrid grid : {AnchorGrid{16, 2}, AnchorGrid{8, 6}}) {
    const int anchors = grid.cells * grid.cells * grid.perCell;
    const float* logits = nullptr;
    const float* boxes = nullptr;
    for (const cv::Mat& out : outs) {
      if (out.dims != 3 || out.size[1] != anchors || !out.isContinuous()) continue;
      if (out.size[2] == 1) logits = out.ptr<float>();
      if (out.size[2] == 16) boxes = out.ptr<float>();
    }
    if (!logits || !boxes) return {};
    decodeAnchors(grid, logits, boxes, kInputSide, kThreshold, candidates);
  }

  std::vector<DetectorBox> faces;
  const double w = shown.width;
  const double h = shown.height;
  for (const Candidate& c : mergeOverlapping(std::move(candidates), kMergeOverlap)) {
    // From the square back to the image, then to the detector's lower-left origin.
    const double left = (c.left * kInputSide - padX) / scale / w;
    const double top = (c.top * kInputSide - padY) / scale / h;
    const double width = c.width * kInputSide / scale / w;
    const double height = c.height * kInputSide / scale / h;
    faces.push_back({left, 1.0 - (top + height), width, height, c.score});
  }
  return faces;
}

}  // namespace facefinder
