#pragma once
// The detector as the program uses it: loaded in the background. From construction on, a thread of
// its own loads the detector module (with the inference library) and reads the model while the
// image is decoded. The module is loaded only when it is the one the program was built with (its
// SHA-256): a damaged one would take the process down with it.

#include <filesystem>
#include <future>
#include <memory>

#include "face-finder/detector.hpp"
#include "face-finder/model_files.hpp"
#include "face-finder/tuning.hpp"

namespace facefinder {

class BackgroundDetector : public FaceDetector {
 public:
  // `module` and `files` are full paths; the detector is tuned by `tuning`.
  BackgroundDetector(std::filesystem::path module, ModelFiles files, const Tuning& tuning);
  ~BackgroundDetector() override;

  // No face when the module or the model cannot be loaded.
  std::vector<DetectorBox> detect(const platform::image::Bitmap& shown) override;

 private:
  static std::unique_ptr<FaceDetector> load(const std::filesystem::path& module,
                                            const ModelFiles* files, const Tuning* tuning);

  Tuning tuning_;
  ModelFiles files_;

  std::future<std::unique_ptr<FaceDetector>> loading_;
  std::unique_ptr<FaceDetector> detector_;
};

}  // namespace facefinder
