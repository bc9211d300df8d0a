// face-finder-kernels: runs face-finder's detector, as the program builds it, over one image and
// tells which kernels its primitives run on and which passes it ran, without the inference
// library's own report (face-finder clears that from its environment).
//   face-finder-kernels <image>
// Prints one line per primitive built ("impl <name>"), one per pass run ("pass <images> <height>
// <width>") and the number of faces ("faces <n>"). Status 0 when every primitive runs on a JIT
// kernel of this machine, 1 when one does not (or none was built), 2 when the image or the
// network cannot be read.

#include <cstdio>
#include <exception>
#include <string>

#include "face-finder/blazeface.hpp"
#include "face-finder/detector_module.hpp"
#include "platform/data_path.hpp"
#include "platform/image/image.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: face-finder-kernels <image>\n");
    return 2;
  }
  try {
    const auto image = platform::image::Image::open(argv[1]);
    const auto shown = image ? image->decodeShown() : std::nullopt;
    if (!shown) {
      std::fprintf(stderr, "face-finder-kernels: cannot read %s\n", argv[1]);
      return 2;
    }
    facefinder::BlazeFace detector(platform::besideExecutable(facefinder::kWeightsFileName),
                                   platform::besideExecutable(facefinder::kLayersFileName),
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
