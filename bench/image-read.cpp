// image-read: how long reading a folder of images takes, step by step.
//
// Usage: image-read [--runs N] DIR
//
// For every file in DIR (in name order) it times, best of N runs: open() alone (metadata), open()
// and the data as stored (png()/jpeg()), and open() and decode(). Prints one line per file and the
// totals, then the peak resident memory of the whole run.

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/image/image.hpp"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using platform::image::Image;

double bestOf(int runs, const std::function<bool()>& step) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    if (!step()) return -1;
    best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 3;
  int arg = 1;
  if (argc > 2 && std::strcmp(argv[1], "--runs") == 0) {
    runs = std::max(1, std::atoi(argv[2]));
    arg = 3;
  }
  if (arg + 1 != argc) {
    std::fprintf(stderr, "usage: image-read [--runs N] DIR\n");
    return 2;
  }
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(argv[arg])) {
    if (entry.is_regular_file() && entry.path().filename().string()[0] != '.') {
      files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());

  std::printf("%-12s %10s %10s %10s  (ms, best of %d)\n", "file", "open", "stored", "decode", runs);
  double totals[3] = {};
  for (const fs::path& file : files) {
    const double open = bestOf(runs, [&] { return Image::open(file) != nullptr; });
    const double stored = bestOf(runs, [&] {
      auto image = Image::open(file);
      return image && (image->png() || image->jpeg());
    });
    const double decode = bestOf(runs, [&] {
      auto image = Image::open(file);
      return image && image->decode();
    });
    std::printf("%-12s %10.2f %10.2f %10.2f\n", file.filename().c_str(), open, stored, decode);
    const double steps[3] = {open, stored, decode};
    for (int i = 0; i < 3; ++i) totals[i] += std::max(0.0, steps[i]);  // -1: not applicable
  }
  std::printf("%-12s %10.2f %10.2f %10.2f\n", "total", totals[0], totals[1], totals[2]);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("peak RSS %.1f MiB\n", usage.ru_maxrss / 1024.0);
  return 0;
}
