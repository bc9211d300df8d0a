#include <dlfcn.h>

#include <cstdlib>
#include <string>
#include <system_error>

#include "face-finder/background_detector.hpp"
#include "face-finder/detector_module.hpp"
#include "face-finder/digest.hpp"

namespace facefinder {

namespace {

// The inference library's threads (OpenMP) read their settings once, when it is loaded: two
// threads, which sleep when idle instead of spinning on a machine that is busy with other work.
void setInferenceThreads(int threads) {
  setenv("OMP_NUM_THREADS", std::to_string(threads).c_str(), 1);
  setenv("OMP_WAIT_POLICY", "passive", 1);
}

// The module's code when it is the one built with the program.
bool builtModule(const std::filesystem::path& path) {
  constexpr std::size_t kMostModuleBytes = 64u << 20;
  return readChecked(path, kDetectorModuleSha256, kMostModuleBytes).has_value();
}

}  // namespace

BackgroundDetector::BackgroundDetector(std::filesystem::path module, std::filesystem::path weights,
                                       std::filesystem::path layers, const Tuning& tuning)
    : tuning_(tuning) {
  // Before any thread: the environment is not to be changed while another one may read it.
  setInferenceThreads(tuning.threads);
  try {
    loading_ = std::async(std::launch::async, &BackgroundDetector::load, module, weights, layers,
                          &tuning_);
  } catch (const std::system_error&) {
    // No thread to be had: load it when it is wanted.
    loading_ = std::async(std::launch::deferred, &BackgroundDetector::load, std::move(module),
                          std::move(weights), std::move(layers), &tuning_);
  }
}

BackgroundDetector::~BackgroundDetector() {
  if (loading_.valid()) loading_.wait();
}

std::unique_ptr<FaceDetector> BackgroundDetector::load(const std::filesystem::path& module,
                                                       const std::filesystem::path& weights,
                                                       const std::filesystem::path& layers,
                                                       const Tuning* tuning) {
  // The module stays loaded for the rest of the process: the detector's code lives in it.
  void* handle = builtModule(module) ? dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL) : nullptr;
  if (!handle) return nullptr;
  const auto create = reinterpret_cast<NewDetector>(dlsym(handle, kDetectorEntryName));
  if (!create) return nullptr;
  return std::unique_ptr<FaceDetector>(create(weights.c_str(), layers.c_str(), tuning));
}

std::vector<DetectorBox> BackgroundDetector::detect(const platform::image::Bitmap& shown) {
  if (loading_.valid()) detector_ = loading_.get();
  if (!detector_) return {};
  return detector_->detect(shown);
}

}  // namespace facefinder
