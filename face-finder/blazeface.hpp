#pragma once
// The face detector on Linux: a small single-shot CNN (BlazeFace, "back" variant for faces at a
// distance, 256x256 input) run by OpenCV's dnn module. The model file ships beside the program.

#include <filesystem>
#include <memory>

#include "face-finder/detector.hpp"

namespace facefinder {

// The model's file name beside the executable.
inline constexpr const char* kModelFileName = "face_detection_back_256x256_barracuda.onnx";

class BlazeFace : public FaceDetector {
 public:
  // The model is read at the first detect(), so that a run that never gets to detection does not
  // pay for it.
  explicit BlazeFace(std::filesystem::path modelPath);
  ~BlazeFace() override;

  // The image letterboxed into the network's square input; candidates scoring at least the
  // threshold, overlapping ones merged weighted by their scores, strongest first. No face when the
  // model is missing or the inference library refuses it.
  std::vector<DetectorBox> detect(const platform::image::Bitmap& shown) override;

 private:
  struct Net;
  std::filesystem::path modelPath_;
  std::unique_ptr<Net> net_;
};

// Turns OpenCV's own log messages off for the whole process.
void silenceInferenceLog();

}  // namespace facefinder
