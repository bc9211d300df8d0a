// page-binder: binds image files into a PDF document, one page per image.
//   page-binder <output.pdf> <image1> ...

#include <string>
#include <vector>

#include "binder.hpp"
#include "platform/exit.hpp"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const pagebinder::Outcome outcome = pagebinder::makeDocument(args, platform::image::Image::open);
  platform::endRun(pagebinder::exitStatus(outcome), pagebinder::message(outcome));
}
