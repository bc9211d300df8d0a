// face-finder-kernels: runs face-finder's detector, as the program builds it, over one image and
// tells which kernels its primitives run on and which passes it ran, without the inference
// library's own report (face-finder clears that from its environment).
//   face-finder-kernels <image>
// Prints one line per primitive built ("impl <name>"), one per pass run ("pass <images> <height>
// <width>") and the number of faces ("faces <n>"). Status 0 when every primitive runs on a JIT
// kernel of this machine, 1 when one does not (or none was built), 2 when the image or the
// network cannot be read.
//   face-finder-kernels --full-range-maps <image>
// Runs the second network alone over the image as it is (its sides multiples of 32) and prints
// its raw maps, one line per cell: "cell <row> <column> <score logit> <16 box values>".

#include <cstdio>
#include <exception>
#include <string>

#include "face-finder/blazeface.hpp"
#include "face-finder/detector_module.hpp"
#include "face-finder/digest.hpp"
#include "face-finder/network.hpp"
#include "face-finder/pixels.hpp"
#include "platform/data_path.hpp"
#include "platform/image/image.hpp"

namespace {

// The second network's maps over `shown` as it is.
int fullRangeMaps(const platform::image::Bitmap& shown) {
  const auto rgb = facefinder::toRgb(shown);
  const auto weights = facefinder::readChecked(
      platform::besideExecutable(facefinder::kFullWeightsFileName), FACE_FULL_WEIGHTS_SHA256,
      64u << 20);
  const auto layers = facefinder::readChecked(
      platform::besideExecutable(facefinder::kFullLayersFileName), FACE_FULL_LAYERS_SHA256,
      64u << 20);
  if (!rgb || !weights || !layers || rgb->width % 32 || rgb->height % 32) {
    std::fprintf(stderr, "face-finder-kernels: no network, or sides not multiples of 32\n");
    return 2;
  }
  facefinder::Network net(std::string(layers->begin(), layers->end()), *weights);
  auto pass = net.pass(1, rgb->height, rgb->width);
  facefinder::sampleInto(*rgb, 0, 0, 1, 1, rgb->width, rgb->height, pass.input(), rgb->width,
                         rgb->height);
  pass.run();
  int sc = 0, rows = 0, columns = 0, bc = 0, br = 0, bcol = 0;
  const auto scores = pass.planes("scores4", 0, sc, rows, columns);
  const auto boxes = pass.planes("boxes4", 0, bc, br, bcol);
  if (sc != 1 || bc != 16 || br != rows || bcol != columns) return 2;
  const std::size_t plane = static_cast<std::size_t>(rows) * columns;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) {
      const std::size_t at = static_cast<std::size_t>(r) * columns + c;
      std::printf("cell %d %d %.6g", r, c, scores[at]);
      for (int k = 0; k < 16; ++k) std::printf(" %.6g", boxes[k * plane + at]);
      std::printf("\n");
    }
  for (const std::string& name : net.implementations()) std::printf("impl %s\n", name.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool maps = argc == 3 && std::string(argv[1]) == "--full-range-maps";
  if (argc != 2 && !maps) {
    std::fprintf(stderr, "usage: face-finder-kernels [--full-range-maps] <image>\n");
    return 2;
  }
  try {
    const auto image = platform::image::Image::open(argv[argc - 1]);
    const auto shown = image ? image->decodeShown() : std::nullopt;
    if (!shown) {
      std::fprintf(stderr, "face-finder-kernels: cannot read %s\n", argv[argc - 1]);
      return 2;
    }
    if (maps) return fullRangeMaps(*shown);
    facefinder::BlazeFace detector({platform::besideExecutable(facefinder::kWeightsFileName),
                                    platform::besideExecutable(facefinder::kLayersFileName),
                                    platform::besideExecutable(facefinder::kFullWeightsFileName),
                                    platform::besideExecutable(facefinder::kFullLayersFileName)},
                                   facefinder::Tuning{});
    const auto faces = detector.detect(*shown);
    const auto names = detector.implementations();
    bool allJit = !names.empty();
    for (const std::string& name : names) {
      std::printf("impl %s\n", name.c_str());
      if (name.rfind("jit", 0) != 0) allJit = false;
    }
    for (const auto& run : detector.passes())
      std::printf("pass %d %d %d\n", run.count, run.height, run.width);
    std::printf("faces %zu\n", faces.size());
    return allJit ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "face-finder-kernels: %s\n", e.what());
    return 2;
  }
}
