#pragma once
// The face detector on Linux: a small single-shot CNN (BlazeFace, "back" variant for faces at a
// distance) run by OpenCV's dnn module, edited at build time to take any input whose sides are
// multiples of 32. The model file ships beside the program.
//
// One image is searched in passes (the plan is cascade.hpp's): the whole image at 256 on its longer
// side for large faces; the parts of the image that hold content (not flat UI or text) at the finest
// scale the time budget allows; then a second, closer look at every small weak candidate, the
// window scaled so the face is about 44 px. Each pass reports only the face sizes it sees well, and
// all that they accept is merged once, weighted by score.

#include <filesystem>
#include <memory>

#include "face-finder/detector.hpp"

namespace facefinder {

class BlazeFace : public FaceDetector {
 public:
  // Reads the model: a missing one is reported by detect() as no face; one that the inference
  // library refuses throws.
  explicit BlazeFace(const std::filesystem::path& modelPath);
  ~BlazeFace() override;

  // The faces found, strongest first. No face when the model is missing.
  std::vector<DetectorBox> detect(const platform::image::Bitmap& shown) override;

 private:
  struct Net;
  std::unique_ptr<Net> net_;
};

}  // namespace facefinder
