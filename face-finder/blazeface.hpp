#pragma once
// The face detector on Linux: a small single-shot CNN (BlazeFace, "back" variant for faces at a
// distance) run on oneDNN (network.hpp) at any input whose sides are multiples of 32. Its weights
// and layer list ship beside the program, and are used only when they are the ones the program
// was built with.
//
// One image is searched in passes (the plan is cascade.hpp's): the whole image at a small size for
// large faces; the parts of the image that hold content (not flat UI or text) at the finest scale
// the budget allows, and once more, finer, the parts holding more weak candidates than there are
// second looks (a meeting of many small faces); then a second, closer look at every weak
// candidate, the window scaled so the face is about the size the network sees best. Each pass
// reports only the face sizes it sees well. A second look's box below its band but on its
// candidate is reported when the two scores agree on a face (their mean); when they do not quite,
// a third look centred on that box decides. The boxes the second looks leave below their band and
// none of that reports get a last look by a second network (the full-range detector of the same
// family, trained on faces at a distance), the box at a third of its window. All that is
// accepted is merged once, weighted by score, and the weakest faces are looked at by the second
// network the same way: one it sees no box on at all is dropped. What each step may do is the
// Tuning's.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "face-finder/detector.hpp"
#include "face-finder/model_files.hpp"
#include "face-finder/network.hpp"
#include "face-finder/tuning.hpp"

namespace facefinder {

class BlazeFace : public FaceDetector {
 public:
  // Reads the networks: missing or damaged files (not the digests the build knows), of either
  // network, make a detector that finds no face.
  BlazeFace(const ModelFiles& files, const Tuning& tuning);
  ~BlazeFace() override;

  // The faces found, strongest first. No face when the network could not be read.
  std::vector<DetectorBox> detect(const platform::image::Bitmap& shown) override;

  // The implementation of every primitive the detector has built so far.
  std::vector<std::string> implementations() const;
  // The network's passes run so far: images and their sides, in order.
  std::vector<Network::Run> passes() const;

 private:
  Tuning tuning_;
  std::unique_ptr<Network> net_;   // every pass but the last
  std::unique_ptr<Network> full_;  // the last look (the full-range network, 192x192)
};

}  // namespace facefinder
