// face-finder: prints the faces of an image as one line of JSON.
//   face-finder <image>

#include <unistd.h>

#include <string>
#include <vector>

#include "face-finder/blazeface.hpp"
#include "face-finder/heap.hpp"
#include "face-finder/run.hpp"
#include "platform/data_path.hpp"
#include "platform/exit.hpp"
#include "platform/quiet_stderr.hpp"

// The heap kept for the network's buffers: enough for the largest pass.
constexpr std::size_t kHeapReserve = 256u << 20;

int main(int argc, char** argv) {
  facefinder::keepHeapInHugePages(kHeapReserve);
  std::string line;
  {
    // Standard error belongs to nobody in this program: the decoders and the inference library
    // are kept off it too.
    const platform::QuietStderr quiet;
    facefinder::setUpInference(2);
    const std::vector<std::string> args(argv + 1, argv + argc);
    facefinder::BlazeFace detector(platform::besideExecutable(facefinder::kModelFileName));
    line = facefinder::run(args, platform::image::Image::open, detector);
  }
  platform::endRun(0, line, STDOUT_FILENO);
}
