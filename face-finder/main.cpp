// face-finder: prints the faces of an image as one line of JSON.
//   face-finder <image>

#include <unistd.h>

#include <exception>
#include <string>
#include <vector>

#include "face-finder/background_detector.hpp"
#include "face-finder/detector_module.hpp"
#include "face-finder/heap.hpp"
#include "face-finder/run.hpp"
#include "platform/data_path.hpp"
#include "platform/exit.hpp"
#include "platform/huge_pages.hpp"
#include "platform/quiet_stderr.hpp"

// The heap kept for the network's buffers: enough for the largest pass.
constexpr std::size_t kHeapReserve = 256u << 20;

int main(int argc, char** argv) {
  // One run per image, its memory fresh once: on small pages, whose first touch costs the same
  // however long ago the memory was freed (huge pages long free are dear on some virtual
  // machines: platform/huge_pages.hpp, bench/README.md).
  platform::preferSmallPages();
  facefinder::keepOneHeap(kHeapReserve);
  // Standard error belongs to nobody in this program: the decoders and the inference library
  // are kept off it too, to the end.
  const platform::QuietStderr quiet;
  // An exception that nothing caught ends the run as every other failure does, not with the C++
  // runtime's abort.
  std::set_terminate([] { platform::endRun(0, "[]\n", STDOUT_FILENO); });
  facefinder::BackgroundDetector detector(
      platform::besideExecutable(facefinder::kDetectorModuleName),
      {platform::besideExecutable(facefinder::kWeightsFileName),
       platform::besideExecutable(facefinder::kLayersFileName),
       platform::besideExecutable(facefinder::kFullWeightsFileName),
       platform::besideExecutable(facefinder::kFullLayersFileName)},
      facefinder::Tuning{});
  const std::vector<std::string> args(argv + 1, argv + argc);
  const std::string line = facefinder::run(args, platform::image::Image::open, detector);
  // A run that needed no detector (no image) ends here, not after the detector's loading.
  platform::endRun(0, line, STDOUT_FILENO);
}
