/*
 * Turns detector boxes into printable faces, flipping the vertical axis, and writes them as one
 * line of JSON.
 */
#include "face-finder/faces.hpp"

#include <cmath>

#include "common/json_text.hpp"

namespace facefinder {

Face toFace(const DetectorBox& box) {
  const double minX = box.width < 0 ? box.x + box.width : box.x;
  // With a negative height y is already the top edge: y 0.75 and height -0.25 give maxY 0.75,
  // printed as y 0.25.
  const double maxY = box.height < 0 ? box.y : box.y + box.height;
  return Face{
      .x = minX,
      .y = 1.0 - maxY,
      .width = std::fabs(box.width),
      .height = std::fabs(box.height),
      .confidence = static_cast<double>(box.confidence),
  };
}

std::string facesLine(const std::vector<Face>& faces) {
  std::string text = "[";
  for (const Face& face : faces) {
    // Longer than the opening bracket means a face is already written.
    if (text.size() > 1) text += ',';
    if (!common::appendNumberObject(text, {{"x", face.x},
                                           {"y", face.y},
                                           {"width", face.width},
                                           {"height", face.height},
                                           {"confidence", face.confidence}})) {
      return "[]\n";
    }
  }
  text += "]\n";
  return text;
}

}  // namespace facefinder
