// page-binder: binds image files into a PDF document, one page per image.
//   page-binder <output.pdf> <image1> ...

#include <malloc.h>

#include <string>
#include <vector>

#include "page-binder/binder.hpp"
#include "platform/exit.hpp"

// Each page allocates and frees buffers of about the same sizes as the page before (an image's
// data as stored, its compressed planes): freed memory up to 32 MiB a block is kept for the next
// page instead of being returned to the system and faulted in, page by page, cleared, again.
static void keepFreedMemoryForTheNextPage() {
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
}

int main(int argc, char** argv) {
  keepFreedMemoryForTheNextPage();
  const std::vector<std::string> args(argv + 1, argv + argc);
  const pagebinder::Outcome outcome = pagebinder::makeDocument(args, platform::image::Image::open);
  platform::endRun(pagebinder::exitStatus(outcome), pagebinder::message(outcome));
}
