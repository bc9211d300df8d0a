#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "face-finder/background_detector.hpp"
#include "face-finder/detector_module.hpp"
#include "face-finder/digest.hpp"

namespace facefinder {

namespace {

// Whether the inference library (oneDNN and its OpenMP runtime) would read `name`, set, to
// report on the standard streams or to write files of its own: all of oneDNN's variables (its
// verbose report goes to standard output, its JIT dumps to the working directory, its ISA limits
// would change the kernels), and OpenMP's display of its settings.
bool libraryVariable(std::string_view name) {
  for (std::string_view prefix : {"ONEDNN_", "DNNL_", "MKLDNN_"})
    if (name.substr(0, prefix.size()) == prefix) return true;
  return name == "OMP_DISPLAY_ENV" || name == "OMP_DISPLAY_AFFINITY";
}

// The inference library reads its environment once, when it is loaded. Its own variables are
// removed: standard output carries the answer alone, whatever the caller's environment. Its
// threads (OpenMP): two, which sleep when idle instead of spinning on a machine that is busy
// with other work. Its hooks for profilers are off: no search for a profiler's library when the
// first kernel is generated, no task markers around every primitive run.
void prepareInferenceEnvironment(int threads) {
  std::vector<std::string> names;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    if (libraryVariable(name)) names.emplace_back(name);
  }
  for (const std::string& name : names) unsetenv(name.c_str());
  setenv("OMP_NUM_THREADS", std::to_string(threads).c_str(), 1);
  setenv("OMP_WAIT_POLICY", "passive", 1);
  setenv("ONEDNN_JIT_PROFILE", "0", 1);
  setenv("ONEDNN_ITT_TASK_LEVEL", "0", 1);
}

// The module's code when it is the one built with the program.
bool builtModule(const std::filesystem::path& path) {
  constexpr std::size_t kMostModuleBytes = 64u << 20;
  return readChecked(path, kDetectorModuleSha256, kMostModuleBytes).has_value();
}

}  // namespace

BackgroundDetector::BackgroundDetector(std::filesystem::path module, ModelFiles files,
                                       const Tuning& tuning)
    : tuning_(tuning), files_(std::move(files)) {
  // Before any thread: the environment is not to be changed while another one may read it.
  prepareInferenceEnvironment(tuning.threads);
  try {
    loading_ = std::async(std::launch::async, &BackgroundDetector::load, module, &files_, &tuning_);
  } catch (const std::system_error&) {
    // No thread to be had: load it when it is wanted.
    loading_ = std::async(std::launch::deferred, &BackgroundDetector::load, std::move(module),
                          &files_, &tuning_);
  }
}

BackgroundDetector::~BackgroundDetector() {
  if (loading_.valid()) loading_.wait();
}

std::unique_ptr<FaceDetector> BackgroundDetector::load(const std::filesystem::path& module,
                                                       const ModelFiles* files,
                                                       const Tuning* tuning) {
  // The module stays loaded for the rest of the process: the detector's code lives in it.
  void* handle = builtModule(module) ? dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL) : nullptr;
  if (!handle) return nullptr;
  const auto create = reinterpret_cast<NewDetector>(dlsym(handle, kDetectorEntryName));
  if (!create) return nullptr;
  return std::unique_ptr<FaceDetector>(create(files, tuning));
}

std::vector<DetectorBox> BackgroundDetector::detect(const platform::image::Bitmap& shown) {
  if (loading_.valid()) detector_ = loading_.get();
  if (!detector_) return {};
  return detector_->detect(shown);
}

}  // namespace facefinder
