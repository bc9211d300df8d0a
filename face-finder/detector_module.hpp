#pragma once
// The detector as a loadable module beside the program. The inference library and all it pulls in
// take longer to load than the image takes to decode, so the program loads them on a thread of its
// own (background_detector.hpp) instead of at its start. The module has one entry point, and is
// loaded only when its SHA-256 is the one the program was built with.

#include "face-finder/detector.hpp"
#include "face-finder/model_files.hpp"
#include "face-finder/tuning.hpp"

namespace facefinder {

// The module's and the networks' file names beside the executable: the first network, and the
// second one that looks last at the faces the first leaves in doubt.
inline constexpr const char* kDetectorModuleName = "face-finder-detector.so";
inline constexpr const char* kWeightsFileName = "face_detection_back.weights";
inline constexpr const char* kLayersFileName = "face_detection_back.layers";
inline constexpr const char* kFullWeightsFileName = "face_detection_full_range.weights";
inline constexpr const char* kFullLayersFileName = "face_detection_full_range.layers";
inline constexpr const char* kDetectorEntryName = "face_finder_new_detector";

// The entry point: a new detector (the caller deletes it) reading the networks' files, tuned by
// `tuning`; nullptr when the inference library fails. Missing or damaged files make a detector
// that finds no face.
using NewDetector = FaceDetector* (*)(const ModelFiles* files, const Tuning* tuning);

// The module's SHA-256 in hexadecimal, as built (made by the build beside the program).
extern const char* const kDetectorModuleSha256;

}  // namespace facefinder
