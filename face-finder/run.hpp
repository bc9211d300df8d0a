#pragma once
// One run of face-finder: the arguments in, the one line of standard output out.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "face-finder/detector.hpp"
#include "platform/image/image.hpp"

namespace facefinder {

using ImageOpener =
    std::function<std::unique_ptr<platform::image::Image>(const std::filesystem::path&)>;

// `args` are the arguments after the program name; only the first is read. The line is the JSON of
// the detected faces, or "[]\n" on every failure (no argument, no image, a failed detection).
std::string run(const std::vector<std::string>& args, const ImageOpener& open,
                FaceDetector& detector);

}  // namespace facefinder
