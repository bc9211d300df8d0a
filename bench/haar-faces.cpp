// haar-faces: the faces of an image found by OpenCV's Haar cascade, printed the way face-finder
// prints them, as the baseline of the face benchmark.
//
// Usage: haar-faces CASCADE_XML IMAGE
//
// The image is read by platform/image, as face-finder reads it (orientation applied), so both
// tools pay the same decoding. Detection as OpenCV's own face sample does it: grey, histogram
// equalised, detectMultiScale with scale step 1.1, 3 neighbours, smallest face 20x20. The cascade
// gives no calibrated score: "confidence" is the number of neighbouring detections merged into the
// box over that plus 3, a rank and nothing more. Prints "[]" when the image or cascade cannot be
// read.

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "common/number_text.hpp"
#include "platform/image/image.hpp"

namespace {

// The shown pixels as 8-bit grey (16-bit samples keep their high byte, alpha is dropped).
cv::Mat toGrey(const platform::image::Bitmap& b) {
  const int w = static_cast<int>(b.width);
  const int h = static_cast<int>(b.height);
  cv::Mat samples(h, w, CV_8UC(b.channels));
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* from = b.pixels.data() + static_cast<std::size_t>(y) * b.stride;
    std::uint8_t* to = samples.ptr<std::uint8_t>(y);
    const int step = b.bitDepth == 16 ? 2 : 1;
    for (int i = 0; i < w * b.channels; ++i) to[i] = from[step * i];
  }
  cv::Mat grey;
  switch (b.channels) {
    case 1: grey = samples; break;
    case 2: cv::extractChannel(samples, grey, 0); break;
    case 3: cv::cvtColor(samples, grey, cv::COLOR_RGB2GRAY); break;
    case 4: cv::cvtColor(samples, grey, cv::COLOR_RGBA2GRAY); break;
    default: break;
  }
  return grey;
}

std::string facesJson(const std::vector<cv::Rect>& faces, const std::vector<int>& neighbours,
                      int width, int height) {
  std::string text = "[";
  for (std::size_t i = 0; i < faces.size(); ++i) {
    const cv::Rect& r = faces[i];
    const double n = i < neighbours.size() ? neighbours[i] : 0;
    if (i > 0) text += ',';
    text += "{\"x\":" + common::shortestDecimal(static_cast<double>(r.x) / width) +
            ",\"y\":" + common::shortestDecimal(static_cast<double>(r.y) / height) +
            ",\"width\":" + common::shortestDecimal(static_cast<double>(r.width) / width) +
            ",\"height\":" + common::shortestDecimal(static_cast<double>(r.height) / height) +
            ",\"confidence\":" + common::shortestDecimal(n / (n + 3)) + "}";
  }
  return text + "]";
}

std::string detect(const char* cascadePath, const char* imagePath) {
  cv::CascadeClassifier cascade;
  if (!cascade.load(cascadePath)) return "[]";
  const std::unique_ptr<platform::image::Image> image = platform::image::Image::open(imagePath);
  if (!image) return "[]";
  const std::optional<platform::image::Bitmap> shown = image->decodeShown();
  if (!shown || shown->width == 0 || shown->height == 0) return "[]";
  cv::Mat grey = toGrey(*shown);
  if (grey.empty()) return "[]";
  cv::equalizeHist(grey, grey);
  std::vector<cv::Rect> faces;
  std::vector<int> neighbours;
  cascade.detectMultiScale(grey, faces, neighbours, 1.1, 3, 0, cv::Size(20, 20));
  return facesJson(faces, neighbours, grey.cols, grey.rows);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string line = argc < 3 ? "[]" : detect(argv[1], argv[2]);
  std::printf("%s\n", line.c_str());
  return 0;
}
