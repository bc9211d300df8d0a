#pragma once
// The detector as a loadable module beside the program. The inference library and all it pulls in
// take longer to load than the image takes to decode, so the program loads them on a thread of its
// own (background_detector.hpp) instead of at its start. The module has one entry point.

#include "face-finder/detector.hpp"

namespace facefinder {

// The module's and the model's file names beside the executable.
inline constexpr const char* kDetectorModuleName = "face-finder-detector.so";
inline constexpr const char* kModelFileName = "face_detection_back_any_size.onnx";
inline constexpr const char* kDetectorEntryName = "face_finder_new_detector";

// The entry point: a new detector (the caller deletes it) reading the model at `modelPath`, whose
// inference uses `threads` threads; nullptr when the model is damaged or the inference library
// fails. A missing model makes a detector that finds no face.
using NewDetector = FaceDetector* (*)(const char* modelPath, int threads);

}  // namespace facefinder
