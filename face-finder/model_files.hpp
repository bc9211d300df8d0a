#pragma once
// Where the detector's two networks are: each one's flat weights and layer list (written at build
// time by model/export.py and model/export_tflite.py, placed beside the program).

#include <filesystem>

namespace facefinder {

struct ModelFiles {
  std::filesystem::path weights, layers;          // the first network: every pass but the last
  std::filesystem::path fullWeights, fullLayers;  // the second: the last look at faces in doubt
};

}  // namespace facefinder
