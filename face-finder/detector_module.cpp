#include "face-finder/detector_module.hpp"

#include <opencv2/core.hpp>
#include <opencv2/core/utils/logger.hpp>

#include "face-finder/blazeface.hpp"

extern "C" __attribute__((visibility("default"))) facefinder::FaceDetector*
face_finder_new_detector(const char* modelPath, int threads) {
  // Matches the declaration the program looks up by name.
  [[maybe_unused]] constexpr facefinder::NewDetector kSameType = &face_finder_new_detector;
  try {
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
    cv::setNumThreads(threads);
    return new facefinder::BlazeFace(modelPath);
  } catch (...) {
    return nullptr;
  }
}
