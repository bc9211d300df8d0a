#include "face-finder/faces.hpp"

#include <cmath>

#include "common/number_text.hpp"

namespace facefinder {

Face toFace(const DetectorBox& box) {
  const double minX = box.width < 0 ? box.x + box.width : box.x;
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
    const struct {
      const char* key;
      double value;
    } members[] = {{"x", face.x},
                   {"y", face.y},
                   {"width", face.width},
                   {"height", face.height},
                   {"confidence", face.confidence}};
    if (text.size() > 1) text += ',';
    text += '{';
    bool first = true;
    for (const auto& m : members) {
      if (!std::isfinite(m.value)) return "[]\n";
      if (!first) text += ',';
      first = false;
      text += '"';
      text += m.key;
      text += "\":";
      text += common::shortestDecimal(m.value);
    }
    text += '}';
  }
  text += "]\n";
  return text;
}

}  // namespace facefinder
