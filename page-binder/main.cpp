// page-binder: binds image files into a PDF document, one page per image.
//   page-binder <output.pdf> <image1> ...

#include <unistd.h>

#include <string>
#include <vector>

#include "binder.hpp"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const pagebinder::Outcome outcome = pagebinder::makeDocument(args, platform::image::Image::open);
  const std::string_view line = pagebinder::message(outcome);
  if (!line.empty() && ::write(STDERR_FILENO, line.data(), line.size()) < 0) {
    // Nothing more can be said.
  }
  return pagebinder::exitStatus(outcome);
}
