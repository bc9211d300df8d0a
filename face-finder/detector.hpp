#pragma once
// The face detector as the run sees it: pixels of the image as shown in, boxes out.

#include <vector>

#include "face-finder/faces.hpp"
#include "platform/image/image.hpp"

namespace facefinder {

class FaceDetector {
 public:
  virtual ~FaceDetector() = default;
  // The faces in `shown` (rows top to bottom, orientation already applied) in the detector's own
  // order. A detector that cannot run (no model, a damaged one) reports no face; it may throw.
  virtual std::vector<DetectorBox> detect(const platform::image::Bitmap& shown) = 0;
};

}  // namespace facefinder
