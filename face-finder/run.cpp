#include "face-finder/run.hpp"

namespace facefinder {

namespace {

const std::string kNoFaces = "[]\n";
// The detector looks at far fewer pixels than this: a larger image is decoded made smaller to fit,
// so that memory follows this bound rather than the file's declared size.
constexpr std::uint32_t kLargestDecodedSide = 4096;

}  // namespace

std::string run(const std::vector<std::string>& args, const ImageOpener& open,
                FaceDetector& detector) {
  if (args.empty()) return kNoFaces;
  try {
    const std::unique_ptr<platform::image::Image> image = open(args.front());
    if (!image) return kNoFaces;
    // A CMYK image that decode() does not turn into RGB (16-bit CMYK TIFF) is read as its inks
    // when it fits (the detector turns them into RGB); a larger one comes made smaller, in RGB.
    std::optional<platform::image::Bitmap> shown =
        image->decodeShownWithin(kLargestDecodedSide, kLargestDecodedSide);
    const platform::image::Info& info = image->info();
    if (!shown && info.pixelWidth <= kLargestDecodedSide && info.pixelHeight <= kLargestDecodedSide) {
      shown = image->decodeCmyk();
    }
    if (!shown) return kNoFaces;
    std::vector<Face> faces;
    for (const DetectorBox& box : detector.detect(*shown)) faces.push_back(toFace(box));
    return facesLine(faces);
  } catch (...) {
    // Out of memory, a model the inference library refuses: the same answer as no face.
    return kNoFaces;
  }
}

}  // namespace facefinder
