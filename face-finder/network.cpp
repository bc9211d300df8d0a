#include "face-finder/network.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <oneapi/dnnl/dnnl.hpp>
#include <sstream>
#include <stdexcept>
#include <type_traits>

namespace facefinder {

namespace {

using dnnl::memory;
using Tag = memory::format_tag;

int blocks(int channels, int block) { return (channels + block - 1) / block; }

[[noreturn]] void refuse(const std::string& why) {
  throw std::runtime_error("face network: " + why);
}

enum class Kind { Conv, MaxPool, Pad };

struct Layer {
  Kind kind = Kind::Conv;
  int out = 0;       // tensor index
  int in = 0;        // tensor index
  int residual = -1; // tensor index added to (in place), or -1
  int outChannels = 0;
  int inPerGroup = 0;
  int kh = 0, kw = 0, group = 1, strideH = 1, strideW = 1;
  int padTop = 0, padLeft = 0, padBottom = 0, padRight = 0;
  std::size_t weightsAt = 0, biasAt = 0;
  bool relu = false;
};

// The heap block that all passes share for their activations (64-byte aligned, kept between
// passes, grown when a larger pass comes).
struct Arena {
  unsigned char* data = nullptr;
  std::size_t bytes = 0;
  ~Arena() { std::free(data); }
  unsigned char* reserve(std::size_t n) {
    if (n > bytes) {
      std::free(data);
      data = nullptr;
      bytes = 0;
      const std::size_t rounded = (n + 63) / 64 * 64;
      data = static_cast<unsigned char*>(std::aligned_alloc(64, rounded));
      if (!data) throw std::bad_alloc();
      bytes = n;
    }
    return data;
  }
};

// How activations are held: the channel block of the widest vectors this CPU runs, and 16-bit
// brain floats where it computes in them (half the bytes through the memory-bound depthwise
// layers), 32-bit floats elsewhere.
struct Layout {
  int block = 8;
  Tag tag = Tag::nChw8c;
  memory::data_type type = memory::data_type::f32;
  std::size_t bytes = sizeof(float);
};

Layout layoutFor(dnnl::cpu_isa isa) {
  using Isa = dnnl::cpu_isa;
  Layout l;
  if (isa == Isa::avx512_core || isa == Isa::avx512_core_vnni || isa == Isa::avx512_core_bf16 ||
      isa == Isa::avx512_core_amx) {
    l.block = 16;
    l.tag = Tag::nChw16c;
  }
  if (isa == Isa::avx512_core_bf16 || isa == Isa::avx512_core_amx) {
    l.type = memory::data_type::bf16;
    l.bytes = 2;
  }
  if (const char* force = std::getenv("FACE_NETWORK_LAYOUT")) {
    const std::string f(force);
    if (f.find("8") != std::string::npos) l.block = 8, l.tag = Tag::nChw8c;
    if (f.find("16") != std::string::npos) l.block = 16, l.tag = Tag::nChw16c;
    if (f.find("f32") != std::string::npos) l.type = memory::data_type::f32, l.bytes = 4;
    if (f.find("bf16") != std::string::npos) l.type = memory::data_type::bf16, l.bytes = 2;
  }
  return l;
}

float toFloat(std::uint16_t b) {
  const std::uint32_t bits = static_cast<std::uint32_t>(b) << 16;
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

}  // namespace

struct Network::Layers {
  dnnl::engine engine{dnnl::engine::kind::cpu, 0};
  dnnl::stream stream{engine};
  Layout layout = layoutFor(dnnl::get_effective_cpu_isa());
  std::vector<Layer> layers;
  std::vector<std::string> tensorNames;
  std::vector<int> channels;  // per tensor
  std::map<std::string, int> outputs;
  std::vector<float> weights;
  // Per layer, its weights in each layout a primitive asked for (the same for most shapes).
  std::vector<std::vector<std::pair<memory::desc, memory>>> prepared;
  Arena arena;
  std::vector<std::string> implementations;
  std::vector<Network::Run> runs;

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

  int blocksOf(int t) const { return blocks(channels[static_cast<std::size_t>(t)], layout.block); }
  // The network's outputs are written in 32-bit floats whatever the activations are.
  bool isOutput(int t) const {
    return std::any_of(outputs.begin(), outputs.end(), [t](const auto& o) { return o.second == t; });
  }
  memory::data_type typeOf(int t) const { return isOutput(t) ? memory::data_type::f32 : layout.type; }
  std::size_t bytesOf(int t) const { return isOutput(t) ? sizeof(float) : layout.bytes; }

  // The weights of layer `i` in layout `want`, reordered from ONNX's once.
  memory weightsIn(std::size_t i, const memory::desc& want, const memory::desc& given) {
    for (const auto& [desc, mem] : prepared[i])
      if (desc == want) return mem;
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

struct Network::Pass::Plan {
  Network::Layers* net = nullptr;
  int count = 0, height = 0, width = 0;
  std::vector<int> heights, widths;   // per tensor
  std::vector<std::size_t> offsets;  // per tensor, bytes into the arena
  std::size_t bytes = 0;
  // With 16-bit activations: the input converted from the floats the caller wrote.
  std::size_t lowInput = 0;
  std::size_t scratchpad = 0;  // bytes into the arena: the primitives' working memory
  dnnl::reorder toLow;
  memory::desc inputDesc, lowInputDesc;
  struct Step {
    dnnl::convolution_forward conv;
    memory::desc src, dst, scratchpad;
    memory weights, bias;
  };
  std::vector<Step> steps;  // per layer (only convolutions use it)

  std::size_t size(int t) const {
    const std::size_t area = static_cast<std::size_t>(count) * heights[static_cast<std::size_t>(t)] *
                             widths[static_cast<std::size_t>(t)];
    if (t == 0) return area * 3 * sizeof(float);
    return area * net->blocksOf(t) * net->layout.block * net->bytesOf(t);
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
    last[layers[i].out] = std::max(last[layers[i].out], static_cast<int>(i));
  }
  for (const auto& [name, t] : outputs) last[t] = std::numeric_limits<int>::max();
  return last;
}

}  // namespace

Network::Network(const std::string& text, const std::vector<unsigned char>& bytes)
    : layers_(std::make_unique<Layers>()) {
  Layers& n = *layers_;
  if (bytes.size() % sizeof(float) != 0) refuse("weights are not whole floats");
  n.weights.resize(bytes.size() / sizeof(float));
  std::memcpy(n.weights.data(), bytes.data(), bytes.size());
  std::istringstream lines(text);
  std::string line;
  bool input = false;
  while (std::getline(lines, line)) {
    std::istringstream in(line);
    std::string kind;
    in >> kind;
    if (kind == "input") {
      std::string name;
      int c = 0;
      in >> name >> c;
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
      if (!in || l.outChannels <= 0 || l.inPerGroup <= 0 || l.group <= 0 || l.kh <= 0 ||
          l.kw <= 0 || l.strideH <= 0 || l.strideW <= 0 || l.padTop < 0 || l.padLeft < 0 ||
          l.padBottom < 0 || l.padRight < 0 || l.outChannels % l.group != 0 || weightsAt < 0 ||
          biasAt < 0 || l.kh > 7 || l.kw > 7 || l.strideH > 2 || l.strideW > 2)
        refuse("bad convolution line: " + line);
      l.in = n.tensor(from, false);
      if (n.channels[l.in] != l.inPerGroup * l.group) refuse("channels do not match: " + line);
      const std::size_t weightCount = static_cast<std::size_t>(l.outChannels) * l.inPerGroup *
                                      l.kh * l.kw;
      l.weightsAt = static_cast<std::size_t>(weightsAt);
      l.biasAt = static_cast<std::size_t>(biasAt);
      if (l.weightsAt + weightCount > n.weights.size() ||
          l.biasAt + static_cast<std::size_t>(l.outChannels) > n.weights.size())
        refuse("weights beyond the file: " + line);
      l.relu = relu != 0;
      if (residual != "-") {
        l.residual = n.tensor(residual, false);
        if (n.channels[l.residual] != l.outChannels) refuse("residual channels: " + line);
      }
      l.out = n.tensor(out, true);
      n.channels[l.out] = l.outChannels;
      n.layers.push_back(l);
    } else if (kind == "maxpool" || kind == "pad") {
      std::string out, from;
      int a = 0, b = 2;
      in >> out >> from >> a;
      if (kind == "maxpool") in >> b;
      Layer l;
      l.kind = kind == "maxpool" ? Kind::MaxPool : Kind::Pad;
      l.in = n.tensor(from, false);
      if (!in || l.in == 0 || (l.kind == Kind::MaxPool && (a != 2 || b != 2)) ||
          (l.kind == Kind::Pad && (a < n.channels[l.in] || a > 4096)))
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
  for (const Layer& l : n.layers) {
    if (l.kind == Kind::Conv && l.in == 0 && l.residual >= 0) refuse("residual on the input");
    if (n.isOutput(l.in) || (l.residual >= 0 && n.isOutput(l.residual)) ||
        (l.kind != Kind::Conv && n.isOutput(l.out)))
      refuse("an output that is not a convolution's last word");
  }
}

Network::~Network() = default;

Network::Pass Network::pass(int count, int height, int width) {
  if (count <= 0 || height <= 0 || width <= 0 || height % 32 || width % 32)
    refuse("a pass takes sides that are multiples of 32");
  auto& slot = plans_[{count, height, width}];
  if (!slot) {
    Layers& n = *layers_;
    const Layout& layout = n.layout;
    auto plan = std::make_unique<Pass::Plan>();
    plan->net = &n;
    plan->count = count, plan->height = height, plan->width = width;
    const std::size_t tensors = n.tensorNames.size();
    plan->heights.assign(tensors, 0);
    plan->widths.assign(tensors, 0);
    plan->heights[0] = height, plan->widths[0] = width;
    for (const Layer& l : n.layers) {
      int h = plan->heights[l.in], w = plan->widths[l.in];
      if (l.kind == Kind::Conv) {
        h = (h + l.padTop + l.padBottom - l.kh) / l.strideH + 1;
        w = (w + l.padLeft + l.padRight - l.kw) / l.strideW + 1;
      } else if (l.kind == Kind::MaxPool) {
        h /= 2, w /= 2;
      }
      if (h <= 0 || w <= 0) refuse("a layer's output is empty");
      if (l.residual >= 0 && (plan->heights[l.residual] != h || plan->widths[l.residual] != w))
        refuse("a residual of another size");
      plan->heights[l.out] = h, plan->widths[l.out] = w;
    }

    // Buffers: each tensor gets a slot of the arena that nobody needs while it lives; a convolution
    // that adds into its residual writes in the residual's slot.
    const std::vector<int> last = lastUses(n.layers, tensors, n.outputs);
    struct Slot {
      std::size_t at = 0, bytes = 0;
      int until = -1;
    };
    std::vector<Slot> slots;
    std::vector<int> slotOf(tensors, -1);
    auto grow = [&](std::size_t need) {
      const std::size_t at = plan->bytes;
      plan->bytes += (need + 63) / 64 * 64;
      return at;
    };
    auto place = [&](int t, int now) {
      const std::size_t need = plan->size(t);
      int best = -1;
      for (std::size_t s = 0; s < slots.size(); ++s)
        if (slots[s].until < now && slots[s].bytes >= need &&
            (best < 0 || slots[s].bytes < slots[static_cast<std::size_t>(best)].bytes))
          best = static_cast<int>(s);
      if (best < 0) {
        slots.push_back({grow(need), need, -1});
        best = static_cast<int>(slots.size() - 1);
      }
      slots[static_cast<std::size_t>(best)].until = last[t];
      slotOf[t] = best;
    };
    place(0, -1);
    for (std::size_t i = 0; i < n.layers.size(); ++i) {
      const Layer& l = n.layers[i];
      if (l.residual >= 0) {
        slotOf[l.out] = slotOf[l.residual];
        auto& s = slots[static_cast<std::size_t>(slotOf[l.out])];
        s.until = std::max(s.until, last[l.out]);
      } else {
        place(l.out, static_cast<int>(i));
      }
    }
    plan->offsets.assign(tensors, 0);
    for (std::size_t t = 0; t < tensors; ++t)
      if (slotOf[t] >= 0) plan->offsets[t] = slots[static_cast<std::size_t>(slotOf[t])].at;

    const memory::dim N = count;
    plan->inputDesc = memory::desc({N, 3, height, width}, memory::data_type::f32, Tag::nchw);
    const bool low = layout.type != memory::data_type::f32;
    if (low) {
      plan->lowInputDesc = memory::desc({N, 3, height, width}, layout.type, Tag::nchw);
      plan->lowInput = grow(plan->lowInputDesc.get_size());
      const dnnl::reorder::primitive_desc rpd(n.engine, plan->inputDesc, n.engine,
                                              plan->lowInputDesc);
      n.implementations.push_back(rpd.impl_info_str());
      plan->toLow = dnnl::reorder(rpd);
    }

    // The convolutions' primitives, and their weights in the layout each one chose.
    plan->steps.resize(n.layers.size());
    std::size_t scratchpad = 0;
    for (std::size_t i = 0; i < n.layers.size(); ++i) {
      const Layer& l = n.layers[i];
      if (l.kind != Kind::Conv) continue;
      auto& step = plan->steps[i];
      step.src = l.in == 0 ? (low ? plan->lowInputDesc : plan->inputDesc)
                           : memory::desc({N, n.channels[l.in], plan->heights[l.in],
                                           plan->widths[l.in]},
                                          layout.type, layout.tag);
      step.dst = memory::desc({N, l.outChannels, plan->heights[l.out], plan->widths[l.out]},
                              n.typeOf(l.out), layout.tag);
      const bool grouped = l.group > 1;
      const memory::dims weightDims =
          grouped ? memory::dims{l.group, l.outChannels / l.group, l.inPerGroup, l.kh, l.kw}
                  : memory::dims{l.outChannels, l.inPerGroup, l.kh, l.kw};
      const memory::desc anyWeights(weightDims, layout.type, Tag::any);
      const memory::desc bias({l.outChannels}, memory::data_type::f32, Tag::x);
      const dnnl::convolution_forward::desc d(
          dnnl::prop_kind::forward_inference, dnnl::algorithm::convolution_direct, step.src,
          anyWeights, bias, step.dst, {l.strideH, l.strideW}, {l.padTop, l.padLeft},
          {l.padBottom, l.padRight});
      dnnl::post_ops ops;
      if (l.residual >= 0) ops.append_sum(1.f);
      if (l.relu) ops.append_eltwise(1.f, dnnl::algorithm::eltwise_relu, 0.f, 0.f);
      dnnl::primitive_attr attr;
      attr.set_post_ops(ops);
      // Their working memory is the arena's, shared: one primitive runs at a time.
      attr.set_scratchpad_mode(dnnl::scratchpad_mode::user);
      const dnnl::convolution_forward::primitive_desc pd(d, attr, n.engine);
      step.scratchpad = pd.scratchpad_desc();
      scratchpad = std::max(scratchpad, step.scratchpad.get_size());
      n.implementations.push_back(pd.impl_info_str());
      step.conv = dnnl::convolution_forward(pd);
      const memory::desc given(weightDims, memory::data_type::f32,
                               grouped ? Tag::goihw : Tag::oihw);
      step.weights = n.weightsIn(i, pd.weights_desc(), given);
      step.bias = memory(bias, n.engine, n.weights.data() + l.biasAt);
    }
    plan->scratchpad = grow(scratchpad);
    n.stream.wait();
    slot = std::move(plan);
  }
  Pass p;
  p.plan_ = slot.get();
  layers_->arena.reserve(slot->bytes);
  return p;
}

std::vector<std::string> Network::implementations() const { return layers_->implementations; }

std::vector<Network::Run> Network::runs() const { return layers_->runs; }

float* Network::Pass::input() const {
  return reinterpret_cast<float*>(plan_->net->arena.data + plan_->offsets[0]);
}

namespace {

float valueAt(const float* data, std::size_t i) { return data[i]; }
float valueAt(const std::uint16_t* data, std::size_t i) { return toFloat(data[i]); }

// 2x2 max-pool of stride 2 over `planes` planes of `block` channels.
template <typename T, int block>
void maxPool(const T* from, T* to, int planes, int height, int width) {
  const int outH = height / 2, outW = width / 2;
  for (int b = 0; b < planes; ++b) {
    const T* plane = from + static_cast<std::size_t>(b) * height * width * block;
    T* out = to + static_cast<std::size_t>(b) * outH * outW * block;
    for (int y = 0; y < outH; ++y) {
      const T* r0 = plane + static_cast<std::size_t>(2 * y) * width * block;
      const T* r1 = r0 + static_cast<std::size_t>(width) * block;
      T* o = out + static_cast<std::size_t>(y) * outW * block;
      for (int x = 0; x < outW; ++x)
        for (int c = 0; c < block; ++c) {
          const int i = 2 * x * block + c;
          if constexpr (std::is_same_v<T, float>) {
            o[x * block + c] = std::max(std::max(r0[i], r0[i + block]),
                                        std::max(r1[i], r1[i + block]));
          } else {
            // Brain floats compared as floats (their bits order only the positive ones).
            const T* p[4] = {r0 + i, r0 + i + block, r1 + i, r1 + i + block};
            const T* best = p[0];
            for (const T* q : p)
              if (toFloat(*q) > toFloat(*best)) best = q;
            o[x * block + c] = *best;
          }
        }
    }
  }
}

void maxPool(const Layout& layout, const unsigned char* from, unsigned char* to, int planes,
             int height, int width) {
  const bool wide = layout.block == 16;
  if (layout.bytes == sizeof(float)) {
    const auto* f = reinterpret_cast<const float*>(from);
    auto* t = reinterpret_cast<float*>(to);
    wide ? maxPool<float, 16>(f, t, planes, height, width)
         : maxPool<float, 8>(f, t, planes, height, width);
  } else {
    const auto* f = reinterpret_cast<const std::uint16_t*>(from);
    auto* t = reinterpret_cast<std::uint16_t*>(to);
    wide ? maxPool<std::uint16_t, 16>(f, t, planes, height, width)
         : maxPool<std::uint16_t, 8>(f, t, planes, height, width);
  }
}

}  // namespace

void Network::Pass::run() {
  Plan& p = *plan_;
  Layers& n = *p.net;
  const Layout& layout = n.layout;
  n.runs.push_back({p.count, p.height, p.width});
  unsigned char* base = n.arena.data;
  const bool low = layout.type != memory::data_type::f32;
  if (low) {
    memory given(p.inputDesc, n.engine, base + p.offsets[0]);
    memory converted(p.lowInputDesc, n.engine, base + p.lowInput);
    p.toLow.execute(n.stream, given, converted);
  }
  for (std::size_t i = 0; i < n.layers.size(); ++i) {
    const Layer& l = n.layers[i];
    unsigned char* from = base + (l.in == 0 && low ? p.lowInput : p.offsets[static_cast<std::size_t>(l.in)]);
    unsigned char* to = base + p.offsets[static_cast<std::size_t>(l.out)];
    // One block of channels of one image, in bytes.
    const std::size_t plane = static_cast<std::size_t>(p.heights[l.out]) * p.widths[l.out] *
                              layout.block * n.bytesOf(l.out);
    if (l.kind == Kind::Conv) {
      auto& step = p.steps[i];
      const int spare = blocks(l.outChannels, layout.block) * layout.block - l.outChannels;
      if (l.residual >= 0 && spare) {
        // The sum reads the padding channels of the last block: they must be zeros.
        const int lastBlock = blocks(l.outChannels, layout.block) - 1;
        const std::size_t used = (layout.block - spare) * n.bytesOf(l.out);
        const std::size_t pixel = layout.block * n.bytesOf(l.out);
        for (int image = 0; image < p.count; ++image) {
          unsigned char* block =
              to + (static_cast<std::size_t>(image) * blocks(l.outChannels, layout.block) + lastBlock) * plane;
          for (std::size_t at = 0; at < plane; at += pixel)
            std::memset(block + at + used, 0, pixel - used);
        }
      }
      memory src(step.src, n.engine, from);
      memory dst(step.dst, n.engine, to);
      memory scratch(step.scratchpad, n.engine, base + p.scratchpad);
      step.conv.execute(n.stream, {{DNNL_ARG_SRC, src},
                                   {DNNL_ARG_WEIGHTS, step.weights},
                                   {DNNL_ARG_BIAS, step.bias},
                                   {DNNL_ARG_DST, dst},
                                   {DNNL_ARG_SCRATCHPAD, scratch}});
    } else if (l.kind == Kind::MaxPool) {
      n.stream.wait();
      maxPool(layout, from, to, p.count * n.blocksOf(l.in), p.heights[l.in], p.widths[l.in]);
    } else {
      // The channels beyond the input's are zeros (so are a blocked tensor's padding channels).
      n.stream.wait();
      const int inBlocks = n.blocksOf(l.in);
      const int outBlocks = n.blocksOf(l.out);
      for (int image = 0; image < p.count; ++image) {
        const unsigned char* src = from + static_cast<std::size_t>(image) * inBlocks * plane;
        unsigned char* dst = to + static_cast<std::size_t>(image) * outBlocks * plane;
        std::memcpy(dst, src, inBlocks * plane);
        std::memset(dst + inBlocks * plane, 0, (outBlocks - inBlocks) * plane);
      }
    }
  }
  n.stream.wait();
}

std::vector<float> Network::Pass::planes(const std::string& name, int image, int& channels,
                                         int& rows, int& columns) const {
  const Plan& p = *plan_;
  const Layout& layout = p.net->layout;
  const auto found = p.net->outputs.find(name);
  if (found == p.net->outputs.end()) refuse("no output " + name);
  const int t = found->second;
  channels = p.net->channels[static_cast<std::size_t>(t)];
  rows = p.heights[static_cast<std::size_t>(t)];
  columns = p.widths[static_cast<std::size_t>(t)];
  const std::size_t area = static_cast<std::size_t>(rows) * columns;
  const std::size_t block = static_cast<std::size_t>(layout.block);
  const std::size_t first = static_cast<std::size_t>(image) * p.net->blocksOf(t) * block * area;
  const unsigned char* data = p.net->arena.data + p.offsets[static_cast<std::size_t>(t)];
  std::vector<float> out(static_cast<std::size_t>(channels) * area);
  auto copy = [&](const auto* values) {
    for (int c = 0; c < channels; ++c) {
      const std::size_t at = first + static_cast<std::size_t>(c) / block * block * area + c % block;
      float* plane = out.data() + static_cast<std::size_t>(c) * area;
      for (std::size_t i = 0; i < area; ++i) plane[i] = valueAt(values, at + i * block);
    }
  };
  if (p.net->bytesOf(t) == sizeof(float))
    copy(reinterpret_cast<const float*>(data));
  else
    copy(reinterpret_cast<const std::uint16_t*>(data));
  return out;
}

}  // namespace facefinder
