#pragma once
// The detector's boxes turned into the program's answer: boxes normalised to the image with a
// top-left origin, written as one line of compact JSON.

#include <string>
#include <vector>

namespace facefinder {

// A face as the detector reports it: a rectangle normalised to the image (x and width fractions of
// its width, y and height of its height) with the origin at the image's lower-left corner and y
// growing upwards, and the detector's single-precision confidence.
struct DetectorBox {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  float confidence = 0;
};

// A face as printed: top-left origin, y growing downwards, same normalised units.
struct Face {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  double confidence = 0;
};

// Reads the rectangle as standardised (smallest x, largest y, absolute sizes, whatever the signs
// of the stored sizes) and turns the vertical axis over in double precision: y = 1 - maxY. Nothing
// is clamped or rounded; the confidence is widened to double and keeps its exact value.
Face toFace(const DetectorBox& box);

// The JSON array of the faces, in the order given, followed by "\n": compact, keys in the order
// x, y, width, height, confidence, every number in the shortest text that reads back as its exact
// value. "[]\n" when there are none, and also when a value is not finite (JSON has no text for it).
std::string facesLine(const std::vector<Face>& faces);

}  // namespace facefinder
