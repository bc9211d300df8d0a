#pragma once
// The face network on oneDNN's CPU primitives: the layer list and the flat weights that the build
// writes beside the program (model/export.py, model/export_tflite.py) read into convolutions (each
// with its residual add and ReLU as post-ops, writing into the residual's buffer), 2x2 max-pools,
// channel pads and resizes to twice the sides (bilinear with half-pixel centres, on oneDNN's
// resampling, with the same post-ops).
//
// Activations are kept in oneDNN's 8-channel blocked layout (nChw8c); the input is plain NCHW
// (a 5x5 convolution reading blocked or NHWC input of three channels falls back to a slow
// reference kernel). The primitives of an input shape are built once and kept: a detector runs a
// few shapes per image, and building them costs more than running them.

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace facefinder {

class Network {
 public:
  // The network of `layers` (the layer list's text) with `weights` (the flat file's bytes).
  // Throws std::runtime_error on a list that does not hold together.
  // A network made with `sharing` keeps its activations in the same memory as that one's (its
  // passes are never run at the same time as that one's).
  Network(const std::string& layers, const std::vector<unsigned char>& weights,
          const Network* sharing = nullptr);
  ~Network();
  Network(const Network&) = delete;
  Network& operator=(const Network&) = delete;

  // A run over `count` images of `height` x `width` (multiples of 32): the caller fills input()
  // (NCHW, 3 channels, RGB in [-1, 1]), runs, then reads the outputs.
  class Pass {
   public:
    float* input() const;
    void run();
    // Output `name` ("scores16", "boxes16", ...: named after their cells' stride) of image
    // `image` as planes of rows x columns, one per channel.
    std::vector<float> planes(const std::string& name, int image, int& channels, int& rows,
                              int& columns) const;

   private:
    friend class Network;
    struct Plan;
    Plan* plan_ = nullptr;
  };
  Pass pass(int count, int height, int width);

  // The implementation name of every primitive built so far (e.g. "jit:avx2"), for checking that
  // none is a reference kernel.
  std::vector<std::string> implementations() const;

  // Every pass run so far, in order: its number of images and their sides.
  struct Run {
    int count = 0, height = 0, width = 0;
  };
  std::vector<Run> runs() const;

 private:
  struct Layers;
  std::unique_ptr<Layers> layers_;
  std::map<std::tuple<int, int, int>, std::unique_ptr<Pass::Plan>> plans_;
};

}  // namespace facefinder
