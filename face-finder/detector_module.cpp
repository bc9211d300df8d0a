/*
 * Creates the detector behind an entry point with C linkage, so that it can be found by its plain
 * name; a null tuning means the defaults.
 */
#include "face-finder/detector_module.hpp"

#include "face-finder/blazeface.hpp"

extern "C" __attribute__((visibility("default"))) facefinder::FaceDetector*
face_finder_new_detector(const facefinder::ModelFiles* files, const facefinder::Tuning* tuning) {
  // Matches the declaration the program looks up by name.
  [[maybe_unused]] constexpr facefinder::NewDetector kSameType = &face_finder_new_detector;
  // Every exception, a failed allocation included, ends here as nullptr.
  try {
    if (!files) return nullptr;
    return new facefinder::BlazeFace(*files, tuning ? *tuning : facefinder::Tuning{});
  } catch (...) {
    return nullptr;
  }
}
