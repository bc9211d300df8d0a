#pragma once
// The detector as the program uses it: loaded in the background. From construction on, a thread of
// its own loads the detector module (with the inference library) and reads the model while the
// image is decoded; then, until the detector is wanted, it touches the heap memory that the
// network's buffers will take, which is dear to touch the first time on some machines.

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <future>
#include <memory>

#include "face-finder/detector.hpp"

namespace facefinder {

class BackgroundDetector : public FaceDetector {
 public:
  // `module` and `model` are full paths; the inference uses `threads` threads; at most `warmBytes`
  // of heap are touched ahead.
  BackgroundDetector(std::filesystem::path module, std::filesystem::path model, int threads,
                     std::size_t warmBytes);
  ~BackgroundDetector() override;

  // No face when the module or the model cannot be loaded.
  std::vector<DetectorBox> detect(const platform::image::Bitmap& shown) override;

 private:
  std::unique_ptr<FaceDetector> load(const std::filesystem::path& module,
                                     const std::filesystem::path& model, int threads,
                                     std::size_t warmBytes);
  std::unique_ptr<FaceDetector> wait();

  std::atomic<bool> wanted_{false};
  std::future<std::unique_ptr<FaceDetector>> loading_;
  std::unique_ptr<FaceDetector> detector_;
};

}  // namespace facefinder
