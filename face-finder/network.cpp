/*
 * Parses a text list of layers and a flat block of weights into a network, then runs it through
 * oneDNN on batches of a given shape. The constructor checks the list and numbers the tensors in
 * the order they are written; pass() works out sizes, buffer offsets and primitives once per shape
 * and keeps them as a plan. Activations live in one arena, which networks may share, so a caller
 * takes a pass, fills input(), runs, and copies results out with planes() before another pass on
 * that arena begins.
 */
#include "face-finder/network.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <oneapi/dnnl/dnnl.hpp>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace facefinder {

namespace {

using dnnl::memory;
using Tag = memory::format_tag;

// Channels per block of nChw8c. The loops over lanes below and the layout tags given to oneDNN
// must agree on it, so it cannot be changed alone.
constexpr int kBlock = 8;

// Rounds up, as a partly filled block still takes a whole one: 42 channels give (42 + 7) / 8 = 6
// blocks, room for 48.
int blocks(int channels) { return (channels + kBlock - 1) / kBlock; }

[[noreturn]] void refuse(const std::string& why) {
  throw std::runtime_error("face network: " + why);
}

enum class Kind { Conv, MaxPool, Pad, Resize };

// One parsed line of the list. Tensors are named by their index in Layers::tensorNames, and index
// 0 is the network's input, the one tensor kept in plain NCHW.
struct Layer {
  Kind kind = Kind::Conv;
  int out = 0;       // tensor index
  int in = 0;        // tensor index
  int residual = -1; // tensor index added to (in place), or -1
  int outChannels = 0;
  // Input channels that each group reads: the input has inPerGroup * group in all, so a depthwise
  // convolution has 1 here.
  int inPerGroup = 0;
  int kh = 0, kw = 0, group = 1, strideH = 1, strideW = 1;
  int padTop = 0, padLeft = 0, padBottom = 0, padRight = 0;
  // Positions in Layers::weights counted in floats, not bytes.
  std::size_t weightsAt = 0, biasAt = 0;
  bool relu = false;
};

// The heap block that all passes share for their activations (64-byte aligned, kept between
// passes, grown when a larger pass comes).
struct Arena {
  float* data = nullptr;
  std::size_t floats = 0;
  ~Arena() { std::free(data); }
  // Growing frees the old block without copying it, so activations are lost and pointers into the
  // arena go stale. A request that fits leaves the block as it is. `floats` is reset before the
  // allocation so that a failure leaves an empty arena, not a dangling one.
  float* reserve(std::size_t n) {
    if (n > floats) {
      std::free(data);
      data = nullptr;
      floats = 0;
      // aligned_alloc wants a size that is a multiple of the alignment: 20 floats are 80 bytes,
      // rounded up to 128.
      const std::size_t bytes = (n * sizeof(float) + 63) / 64 * 64;
      data = static_cast<float*>(std::aligned_alloc(64, bytes));
      if (!data) throw std::bad_alloc();
      floats = n;
    }
    return data;
  }
};

}  // namespace

// What does not depend on the input's shape. Plans keep a raw pointer to this object, and their
// bias memories point into `weights`, so neither may move or be resized once a plan exists.
struct Network::Layers {
  explicit Layers(std::shared_ptr<Arena> arena) : shared(std::move(arena)) {}
  dnnl::engine engine{dnnl::engine::kind::cpu, 0};
  dnnl::stream stream{engine};
  std::vector<Layer> layers;
  std::vector<std::string> tensorNames;
  std::vector<int> channels;  // per tensor
  std::map<std::string, int> outputs;
  std::vector<float> weights;
  // Per layer, its weights in each layout a primitive asked for (one for nearly every shape).
  std::vector<std::vector<std::pair<memory::desc, memory>>> prepared;
  // Declared before `arena`, which is bound to it during construction. The shared ownership keeps
  // the block alive for whichever network goes last.
  std::shared_ptr<Arena> shared;
  Arena& arena = *shared;
  std::vector<std::string> implementations;
  std::vector<Network::Run> runs;

  // Gives the index of a tensor. Creating refuses a known name and reading refuses an unknown one,
  // so each tensor is written once and the list is already in an order in which it can be run.
  int tensor(const std::string& name, bool create) {
    const auto at = std::find(tensorNames.begin(), tensorNames.end(), name);
    if (at != tensorNames.end()) {
      if (create) refuse("tensor written twice: " + name);
      return static_cast<int>(at - tensorNames.begin());
    }
    if (!create) refuse("tensor read before it is written: " + name);
    tensorNames.push_back(name);
    channels.push_back(0);
    return static_cast<int>(tensorNames.size() - 1);
  }

  // The weights of layer `i` in layout `want`, reordered from ONNX's once.
  memory weightsIn(std::size_t i, const memory::desc& want, const memory::desc& given) {
    // The key is the layout, not the input's shape: two plans whose primitives chose the same
    // layout share one copy of the weights.
    for (const auto& [desc, mem] : prepared[i])
      if (desc == want) return mem;
    // Wraps the floats in place without copying; only `mem` has storage of its own.
    memory user(given, engine, weights.data() + layers[i].weightsAt);
    memory mem(want, engine);
    if (want == given) {
      std::memcpy(mem.get_data_handle(), user.get_data_handle(), given.get_size());
    } else {
      const dnnl::reorder::primitive_desc rpd(engine, given, engine, want);
      implementations.push_back(rpd.impl_info_str());
      dnnl::reorder(rpd).execute(stream, user, mem);
    }
    prepared[i].emplace_back(want, mem);
    return mem;
  }
};

// What one input shape needs: the size and place of each tensor, and the primitives built for
// those sizes. Offsets are relative to the arena's start, so a plan stays valid when the arena is
// reallocated.
struct Network::Pass::Plan {
  Network::Layers* net = nullptr;
  int count = 0, height = 0, width = 0;
  std::vector<int> heights, widths;   // per tensor
  std::vector<std::size_t> offsets;  // per tensor, into the arena
  std::size_t floats = 0;
  std::size_t scratchpad = 0;  // floats into the arena: the primitives' working memory
  struct Step {
    dnnl::primitive conv;  // a convolution, or a resize's resampling
    memory::desc src, dst, scratchpad;
    memory weights, bias;
  };
  // Runs parallel to Layers::layers. Max-pools and pads leave their entry empty, as they are done
  // by hand in run().
  std::vector<Step> steps;  // per layer (only convolutions use it)

  std::size_t size(int t) const {
    // The input is plain, so it takes exactly 3 channels; the others take whole blocks. A tensor
    // of 42 channels at 8 x 8 for one image needs 48 * 64 = 3072 floats.
    const int c = t == 0 ? 3 : blocks(net->channels[t]) * kBlock;
    return static_cast<std::size_t>(count) * c * heights[t] * widths[t];
  }
};

namespace {

// Each tensor's last reader, for reusing buffers.
std::vector<int> lastUses(const std::vector<Layer>& layers, std::size_t tensors,
                          const std::map<std::string, int>& outputs) {
  std::vector<int> last(tensors, -1);
  for (std::size_t i = 0; i < layers.size(); ++i) {
    last[layers[i].in] = static_cast<int>(i);
    if (layers[i].residual >= 0) last[layers[i].residual] = static_cast<int>(i);
    // A tensor that no layer reads still lives through the layer that writes it; otherwise its -1
    // would mark its buffer as free at once.
    last[layers[i].out] = std::max(last[layers[i].out], static_cast<int>(i));
  }
  // Outputs are read after the whole run, so their buffers are never handed on to a later tensor.
  for (const auto& [name, t] : outputs) last[t] = std::numeric_limits<int>::max();
  return last;
}

// A layer's residual add (the sum post-op) and ReLU fused into its primitive. Their working
// memory is the arena's, shared: one primitive runs at a time.
dnnl::primitive_attr fusedAttributes(const Layer& l) {
  dnnl::post_ops ops;
  // The order of the two matters: post-ops apply as they were appended, so the ReLU acts on the
  // sum and not on the convolution's result alone.
  if (l.residual >= 0) ops.append_sum(1.f);
  if (l.relu) ops.append_eltwise(1.f, dnnl::algorithm::eltwise_relu, 0.f, 0.f);
  dnnl::primitive_attr attr;
  attr.set_post_ops(ops);
  attr.set_scratchpad_mode(dnnl::scratchpad_mode::user);
  return attr;
}

}  // namespace

Network::Network(const std::string& text, const std::vector<unsigned char>& bytes,
                 const Network* sharing)
    : layers_(std::make_unique<Layers>(sharing ? sharing->layers_->shared
                                               : std::make_shared<Arena>())) {
  Layers& n = *layers_;
  if (bytes.size() % sizeof(float) != 0) refuse("weights are not whole floats");
  n.weights.resize(bytes.size() / sizeof(float));
  std::memcpy(n.weights.data(), bytes.data(), bytes.size());
  std::istringstream lines(text);
  std::string line;
  bool input = false;
  // A convolution's or a resize's ReLU and residual add, and its output, once its own fields hold.
  const auto addFused = [&n, &line](Layer& l, int relu, const std::string& residual, const std::string& out) {
    l.relu = relu != 0;
    if (residual != "-") {
      // The residual must already exist and have as many channels as the result, since the add is
      // done in the residual's own buffer. Its height and width can only be compared in pass().
      l.residual = n.tensor(residual, false);
      if (n.channels[l.residual] != l.outChannels) refuse("residual channels: " + line);
    }
    // The output is registered after the inputs are looked up, so a layer cannot name its own
    // result as its source.
    l.out = n.tensor(out, true);
    n.channels[l.out] = l.outChannels;
    n.layers.push_back(l);
  };
  while (std::getline(lines, line)) {
    std::istringstream in(line);
    std::string kind;
    in >> kind;
    if (kind == "input") {
      std::string name;
      int c = 0;
      in >> name >> c;
      // The input has to be the first tensor, because index 0 stands for it everywhere: in the
      // choice of layout, in size() and in Pass::input().
      if (input || !in || c != 3 || !n.tensorNames.empty()) refuse("bad input line");
      n.channels[n.tensor(name, true)] = 3;
      input = true;
    } else if (kind == "conv") {
      std::string out, from, residual;
      Layer l;
      long long weightsAt = 0, biasAt = 0;
      int relu = 0;
      in >> out >> from >> l.outChannels >> l.inPerGroup >> l.kh >> l.kw >> l.group >> l.strideH >>
          l.strideW >> l.padTop >> l.padLeft >> l.padBottom >> l.padRight >> weightsAt >> biasAt >>
          relu >> residual;
      // A short or malformed line fails here too, through the stream's state. These checks come
      // before the divisions and sizes below, which rely on positive strides and groups.
      if (!in || l.outChannels <= 0 || l.inPerGroup <= 0 || l.group <= 0 || l.kh <= 0 ||
          l.kw <= 0 || l.strideH <= 0 || l.strideW <= 0 || l.padTop < 0 || l.padLeft < 0 ||
          l.padBottom < 0 || l.padRight < 0 || l.outChannels % l.group != 0 || weightsAt < 0 ||
          biasAt < 0 || l.kh > 7 || l.kw > 7 || l.strideH > 2 || l.strideW > 2)
        refuse("bad convolution line: " + line);
      l.in = n.tensor(from, false);
      if (n.channels[l.in] != l.inPerGroup * l.group) refuse("channels do not match: " + line);
      // Each output channel has one kernel over its group's inputs: 16 channels, 1 input per group
      // and 3 x 3 make 144 floats.
      const std::size_t weightCount = static_cast<std::size_t>(l.outChannels) * l.inPerGroup *
                                      l.kh * l.kw;
      l.weightsAt = static_cast<std::size_t>(weightsAt);
      l.biasAt = static_cast<std::size_t>(biasAt);
      if (l.weightsAt + weightCount > n.weights.size() ||
          l.biasAt + static_cast<std::size_t>(l.outChannels) > n.weights.size())
        refuse("weights beyond the file: " + line);
      addFused(l, relu, residual, out);
    } else if (kind == "resize") {
      std::string out, from, residual;
      int factor = 0, relu = 0;
      in >> out >> from >> factor >> relu >> residual;
      Layer l;
      l.kind = Kind::Resize;
      if (!in || factor != 2 || (relu != 0 && relu != 1)) refuse("bad resize line: " + line);
      l.in = n.tensor(from, false);
      // The resampling reads its source as nChw8c, which the plain input is not.
      if (l.in == 0) refuse("a resize of the input: " + line);
      l.outChannels = n.channels[l.in];
      addFused(l, relu, residual, out);
    } else if (kind == "maxpool" || kind == "pad") {
      std::string out, from;
      int a = 0, b = 2;
      in >> out >> from >> a;
      // Only a max-pool has a second number. If it is missing, the stream fails and the line is
      // refused below.
      if (kind == "maxpool") in >> b;
      Layer l;
      l.kind = kind == "maxpool" ? Kind::MaxPool : Kind::Pad;
      l.in = n.tensor(from, false);
      // A pad copies whole blocks and appends zero blocks, so its source must fill its last block:
      // 24 channels can be padded, 20 cannot. The plain input is refused for both kinds, which
      // work on blocks.
      if (!in || l.in == 0 || (l.kind == Kind::MaxPool && (a != 2 || b != 2)) ||
          (l.kind == Kind::Pad && (a < n.channels[l.in] || a > 4096 || n.channels[l.in] % kBlock)))
        refuse("bad line: " + line);
      l.out = n.tensor(out, true);
      n.channels[l.out] = l.kind == Kind::Pad ? a : n.channels[l.in];
      n.layers.push_back(l);
    } else if (kind == "output") {
      std::string name, from;
      in >> name >> from;
      if (!in) refuse("bad output line");
      n.outputs[name] = n.tensor(from, false);
    } else if (!kind.empty()) {
      refuse("unknown layer: " + kind);
    }
  }
  if (!input || n.layers.empty() || n.outputs.empty()) refuse("no network");
  n.prepared.resize(n.layers.size());
  for (const Layer& l : n.layers)
    if (l.kind == Kind::Conv && l.in == 0 && l.residual >= 0) refuse("residual on the input");
}

Network::~Network() = default;

Network::Pass Network::pass(int count, int height, int width) {
  if (count <= 0 || height <= 0 || width <= 0 || height % 32 || width % 32)
    refuse("a pass takes sides that are multiples of 32");
  // Plans are kept for the network's lifetime. If building one throws, its slot stays null and the
  // next call with this shape builds it again.
  auto& slot = plans_[{count, height, width}];
  if (!slot) {
    Layers& n = *layers_;
    auto plan = std::make_unique<Pass::Plan>();
    plan->net = &n;
    plan->count = count, plan->height = height, plan->width = width;
    const std::size_t tensors = n.tensorNames.size();
    plan->heights.assign(tensors, 0);
    plan->widths.assign(tensors, 0);
    plan->heights[0] = height, plan->widths[0] = width;
    // Sizes follow the list's order, so a source's size is known before its readers'. For a 5 x 5
    // kernel with stride 2 and padding 1 and 2, 64 rows become (64 + 3 - 5) / 2 + 1 = 32.
    for (const Layer& l : n.layers) {
      int h = plan->heights[l.in], w = plan->widths[l.in];
      if (l.kind == Kind::Conv) {
        h = (h + l.padTop + l.padBottom - l.kh) / l.strideH + 1;
        w = (w + l.padLeft + l.padRight - l.kw) / l.strideW + 1;
      } else if (l.kind == Kind::MaxPool) {
        h /= 2, w /= 2;
      } else if (l.kind == Kind::Resize) {
        h *= 2, w *= 2;
      }
      if (h <= 0 || w <= 0) refuse("a layer's output is empty");
      if (l.residual >= 0 && (plan->heights[l.residual] != h || plan->widths[l.residual] != w))
        refuse("a residual of another size");
      plan->heights[l.out] = h, plan->widths[l.out] = w;
    }

    // Buffers: each tensor gets a slot of the arena that nobody needs while it lives (the
    // smallest free one that holds it, else the largest free one, grown: fresh memory is dear); a
    // convolution that adds into its residual writes in the residual's slot.
    const std::vector<int> last = lastUses(n.layers, tensors, n.outputs);
    struct Slot {
      std::size_t floats = 0;
      int until = -1;
    };
    std::vector<Slot> slots;
    std::vector<int> slotOf(tensors, -1);
    auto place = [&](int t, int now) {
      const std::size_t need = plan->size(t);
      int fits = -1, largest = -1;
      for (std::size_t s = 0; s < slots.size(); ++s) {
        // A slot whose tensor is last read by this very layer still counts as taken, so a layer
        // placed here never writes over its own source.
        if (slots[s].until >= now) continue;
        const int i = static_cast<int>(s);
        if (slots[s].floats >= need &&
            (fits < 0 || slots[s].floats < slots[static_cast<std::size_t>(fits)].floats))
          fits = i;
        if (largest < 0 || slots[s].floats > slots[static_cast<std::size_t>(largest)].floats)
          largest = i;
      }
      // With free slots of 80 and 200 floats, a need of 100 takes the 200; with only the 80 free,
      // that one is grown to 100.
      int best = fits >= 0 ? fits : largest;
      if (best < 0) {
        slots.push_back({need, -1});
        best = static_cast<int>(slots.size() - 1);
      }
      Slot& slot = slots[static_cast<std::size_t>(best)];
      slot.floats = std::max(slot.floats, need);
      slot.until = last[t];
      slotOf[t] = best;
    };
    // No slot exists yet, so the input opens the first one.
    place(0, -1);
    for (std::size_t i = 0; i < n.layers.size(); ++i) {
      const Layer& l = n.layers[i];
      if (l.residual >= 0) {
        slotOf[l.out] = slotOf[l.residual];
        auto& s = slots[static_cast<std::size_t>(slotOf[l.out])];
        // The slot now holds the sum, so it must last until the sum's last reader as well.
        s.until = std::max(s.until, last[l.out]);
      } else {
        place(l.out, static_cast<int>(i));
      }
    }
    // Addresses are given out only now, since a slot may have grown at any placement. Rounding to
    // 16 floats, 64 bytes, keeps each slot aligned like the arena.
    std::vector<std::size_t> slotAt;
    for (const Slot& s : slots) {
      slotAt.push_back(plan->floats);
      plan->floats += (s.floats + 15) / 16 * 16;
    }
    plan->offsets.assign(tensors, 0);
    for (std::size_t t = 0; t < tensors; ++t)
      if (slotOf[t] >= 0) plan->offsets[t] = slotAt[static_cast<std::size_t>(slotOf[t])];

    // The convolutions' primitives, and their weights in the layout each one chose; the resizes'.
    plan->steps.resize(n.layers.size());
    // In bytes, the largest need of any one primitive; they take turns in the same area.
    std::size_t scratchpad = 0;
    for (std::size_t i = 0; i < n.layers.size(); ++i) {
      const Layer& l = n.layers[i];
      auto& step = plan->steps[i];
      const memory::dim N = count;
      if (l.kind == Kind::Resize) {
        // oneDNN's linear resampling maps output index o to (o + 0.5) * in / out - 0.5, clamped
        // at the edges: half-pixel centres.
        step.src = memory::desc({N, l.outChannels, plan->heights[l.in], plan->widths[l.in]},
                                memory::data_type::f32, Tag::nChw8c);
        step.dst = memory::desc({N, l.outChannels, plan->heights[l.out], plan->widths[l.out]},
                                memory::data_type::f32, Tag::nChw8c);
        const dnnl::resampling_forward::desc d(dnnl::prop_kind::forward_inference,
                                               dnnl::algorithm::resampling_linear, step.src,
                                               step.dst);
        const dnnl::resampling_forward::primitive_desc pd(d, fusedAttributes(l), n.engine);
        n.implementations.push_back(pd.impl_info_str());
        step.conv = dnnl::resampling_forward(pd);
        step.scratchpad = pd.scratchpad_desc();
        scratchpad = std::max(scratchpad, step.scratchpad.get_size());
        continue;
      }
      if (l.kind != Kind::Conv) continue;
      step.src = memory::desc({N, n.channels[l.in], plan->heights[l.in], plan->widths[l.in]},
                              memory::data_type::f32, l.in == 0 ? Tag::nchw : Tag::nChw8c);
      step.dst = memory::desc({N, l.outChannels, plan->heights[l.out], plan->widths[l.out]},
                              memory::data_type::f32, Tag::nChw8c);
      const bool grouped = l.group > 1;
      // oneDNN wants a leading group dimension when there are groups: a depthwise 3 x 3 over 16
      // channels is {16, 1, 1, 3, 3}.
      const memory::dims weightDims =
          grouped ? memory::dims{l.group, l.outChannels / l.group, l.inPerGroup, l.kh, l.kw}
                  : memory::dims{l.outChannels, l.inPerGroup, l.kh, l.kw};
      // `any` leaves the layout to the primitive, which is then asked for it through
      // weights_desc().
      const memory::desc anyWeights(weightDims, memory::data_type::f32, Tag::any);
      const memory::desc bias({l.outChannels}, memory::data_type::f32, Tag::x);
      const dnnl::convolution_forward::desc d(
          dnnl::prop_kind::forward_inference, dnnl::algorithm::convolution_direct, step.src,
          anyWeights, bias, step.dst, {l.strideH, l.strideW}, {l.padTop, l.padLeft},
          {l.padBottom, l.padRight});
      const dnnl::convolution_forward::primitive_desc pd(d, fusedAttributes(l), n.engine);
      n.implementations.push_back(pd.impl_info_str());
      step.conv = dnnl::convolution_forward(pd);
      step.scratchpad = pd.scratchpad_desc();
      scratchpad = std::max(scratchpad, step.scratchpad.get_size());
      const memory::desc given(weightDims, memory::data_type::f32,
                               grouped ? Tag::goihw : Tag::oihw);
      step.weights = n.weightsIn(i, pd.weights_desc(), given);
      step.bias = memory(bias, n.engine, n.weights.data() + l.biasAt);
    }
    // The working memory goes behind the last slot. Bytes are rounded up to 64 and counted in
    // floats: 100 bytes become 2 * 16 = 32 floats.
    plan->scratchpad = plan->floats;
    plan->floats += (scratchpad + 63) / 64 * 16;
    // Reorders of the weights must be finished before the plan is used.
    n.stream.wait();
    slot = std::move(plan);
  }
  Pass p;
  p.plan_ = slot.get();
  // This may move the arena, so a pointer from input() taken before a pass() on this arena must be
  // fetched again.
  layers_->arena.reserve(slot->floats);
  return p;
}

std::vector<std::string> Network::implementations() const { return layers_->implementations; }

std::vector<Network::Run> Network::runs() const { return layers_->runs; }

float* Network::Pass::input() const {
  return plan_->net->arena.data + plan_->offsets[0];
}

namespace {

// 2x2 max-pool of stride 2 over `count` images of blocked channels.
void maxPool(const float* from, float* to, int count, int channelBlocks, int height, int width) {
  const int outH = height / 2, outW = width / 2;
  // Images lie one after another, each as its blocks in turn, so the batch is one row of count *
  // channelBlocks planes. An odd last row or column is left out.
  for (int b = 0; b < count * channelBlocks; ++b) {
    const float* plane = from + static_cast<std::size_t>(b) * height * width * kBlock;
    float* out = to + static_cast<std::size_t>(b) * outH * outW * kBlock;
    for (int y = 0; y < outH; ++y) {
      const float* r0 = plane + static_cast<std::size_t>(2 * y) * width * kBlock;
      const float* r1 = r0 + static_cast<std::size_t>(width) * kBlock;
      float* o = out + static_cast<std::size_t>(y) * outW * kBlock;
      for (int x = 0; x < outW; ++x)
        for (int c = 0; c < kBlock; ++c) {
          // Pixels are 8 floats apart, so the same channel's right neighbour is at i + 8: for x =
          // 1 and c = 3, that is 19 and 27.
          const int i = 2 * x * kBlock + c;
          o[x * kBlock + c] = std::max(std::max(r0[i], r0[i + kBlock]),
                                       std::max(r1[i], r1[i + kBlock]));
        }
    }
  }
}

}  // namespace

void Network::Pass::run() {
  Plan& p = *plan_;
  Layers& n = *p.net;
  n.runs.push_back({p.count, p.height, p.width});
  // Taken anew for each run, and the memory objects below are made from it each time, because the
  // arena may have moved since the plan was built.
  float* base = n.arena.data;
  for (std::size_t i = 0; i < n.layers.size(); ++i) {
    const Layer& l = n.layers[i];
    float* from = base + p.offsets[static_cast<std::size_t>(l.in)];
    float* to = base + p.offsets[static_cast<std::size_t>(l.out)];
    const std::size_t plane = static_cast<std::size_t>(p.heights[l.out]) * p.widths[l.out] * kBlock;
    if (l.residual >= 0 && l.outChannels % kBlock) {
      // The sum reads the padding channels of the last block: they must be zeros.
      const int last = blocks(l.outChannels) - 1;
      for (int image = 0; image < p.count; ++image) {
        float* block =
            to + (static_cast<std::size_t>(image) * blocks(l.outChannels) + last) * plane;
        // With 12 channels the last block holds 4 real lanes, so floats 4 to 7 of every pixel are
        // cleared.
        for (std::size_t at = 0; at < plane; at += kBlock)
          std::fill(block + at + l.outChannels % kBlock, block + at + kBlock, 0.f);
      }
    }
    if (l.kind == Kind::Resize) {
      auto& step = p.steps[i];
      memory src(step.src, n.engine, from);
      memory dst(step.dst, n.engine, to);
      memory scratch(step.scratchpad, n.engine, base + p.scratchpad);
      step.conv.execute(n.stream,
                        {{DNNL_ARG_SRC, src}, {DNNL_ARG_DST, dst}, {DNNL_ARG_SCRATCHPAD, scratch}});
    } else if (l.kind == Kind::Conv) {
      auto& step = p.steps[i];
      memory src(step.src, n.engine, from);
      memory dst(step.dst, n.engine, to);
      memory scratch(step.scratchpad, n.engine, base + p.scratchpad);
      step.conv.execute(n.stream, {{DNNL_ARG_SRC, src},
                                   {DNNL_ARG_WEIGHTS, step.weights},
                                   {DNNL_ARG_BIAS, step.bias},
                                   {DNNL_ARG_DST, dst},
                                   {DNNL_ARG_SCRATCHPAD, scratch}});
    } else if (l.kind == Kind::MaxPool) {
      // The pool reads the arena directly, outside the stream, so the primitives before it must
      // have finished writing.
      n.stream.wait();
      maxPool(from, to, p.count, blocks(n.channels[l.in]), p.heights[l.in], p.widths[l.in]);
    } else {
      n.stream.wait();
      const int inBlocks = blocks(n.channels[l.in]);
      const int outBlocks = blocks(n.channels[l.out]);
      for (int image = 0; image < p.count; ++image) {
        const float* src = from + static_cast<std::size_t>(image) * inBlocks * plane;
        float* dst = to + static_cast<std::size_t>(image) * outBlocks * plane;
        // A pad keeps height and width, so `plane` fits both sides. From 24 to 42 channels, 3
        // blocks are copied and 3 are zeroed, since the buffer may hold an older tensor's values.
        std::memcpy(dst, src, inBlocks * plane * sizeof(float));
        std::fill(dst + inBlocks * plane, dst + outBlocks * plane, 0.f);
      }
    }
  }
  n.stream.wait();
}

std::vector<float> Network::Pass::planes(const std::string& name, int image, int& channels,
                                         int& rows, int& columns) const {
  const Plan& p = *plan_;
  const auto found = p.net->outputs.find(name);
  if (found == p.net->outputs.end()) refuse("no output " + name);
  const int t = found->second;
  channels = p.net->channels[static_cast<std::size_t>(t)];
  rows = p.heights[static_cast<std::size_t>(t)];
  columns = p.widths[static_cast<std::size_t>(t)];
  const std::size_t area = static_cast<std::size_t>(rows) * columns;
  // `image` goes straight into the offset, so the caller keeps it below the pass's count. The
  // values last until the next run on this arena.
  const float* data = p.net->arena.data + p.offsets[static_cast<std::size_t>(t)] +
                      static_cast<std::size_t>(image) * blocks(channels) * kBlock * area;
  std::vector<float> out(static_cast<std::size_t>(channels) * area);
  for (int c = 0; c < channels; ++c) {
    // Channel 10 is lane 2 of block 1: it starts at 8 * area + 2 and continues every 8 floats. The
    // unused lanes of the last block are never copied out.
    const float* block = data + static_cast<std::size_t>(c / kBlock) * kBlock * area + c % kBlock;
    float* plane = out.data() + static_cast<std::size_t>(c) * area;
    for (std::size_t i = 0; i < area; ++i) plane[i] = block[i * kBlock];
  }
  return out;
}

}  // namespace facefinder
