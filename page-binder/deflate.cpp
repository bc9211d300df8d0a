/*
 * Packs bytes into zlib streams and puts image rows into PNG filtered form and back. Data held
 * whole goes through libdeflate in one call; data arriving in pieces goes through a zlib stream
 * that collects its output until finish. Row filtering is separate from both: it tries every
 * filter type on a row and appends the cheapest, and the reverse rebuilds each row from the one
 * rebuilt before it.
 */
#include "page-binder/deflate.hpp"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "platform/scratch.hpp"

namespace pagebinder {
namespace {

// Level 6: on screenshots within one per cent of level 9's size, in a third of its time.
constexpr int kLevel = 6;

struct CompressorFree {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

libdeflate_compressor* compressor() {
  // Made on the first call and reused. If that allocation fails the pointer stays null, so later
  // calls throw as well.
  static std::unique_ptr<libdeflate_compressor, CompressorFree> c(
      libdeflate_alloc_compressor(kLevel));
  if (!c) throw std::bad_alloc();
  return c.get();
}

// Picks whichever of left (a), above (b) and upper left (c) lies nearest to a + b - c, with ties
// going to a, then b. For a = 10, b = 20, c = 12 the estimate is 18, the distances are 8, 2 and 6,
// and the result is 20.
inline std::uint8_t paeth(int a, int b, int c) {
  int p = a + b - c;
  int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
  if (pb <= pc) return static_cast<std::uint8_t>(b);
  return static_cast<std::uint8_t>(c);
}

// The predictor of filter type `type` for byte i.
inline std::uint8_t predict(int type, std::span<const std::uint8_t> row,
                            std::span<const std::uint8_t> up, std::size_t i, std::size_t bpp) {
  // Neighbours outside the image count as 0, both left of the first pixel and above the first row.
  int a = i >= bpp ? row[i - bpp] : 0;
  int b = up.empty() ? 0 : up[i];
  int c = (i >= bpp && !up.empty()) ? up[i - bpp] : 0;
  switch (type) {
    case 1: return static_cast<std::uint8_t>(a);
    case 2: return static_cast<std::uint8_t>(b);
    case 3: return static_cast<std::uint8_t>((a + b) / 2);
    case 4: return paeth(a, b, c);
    default: return 0;
  }
}

// Reads a filtered byte as a signed difference and takes its size: 1 and 255 (that is, -1) both
// cost 1, and 128 costs the most.
inline unsigned cost(std::uint8_t v) { return v < 128 ? v : 256u - v; }

// Sub, Up, Average and Paeth forms of bytes bpp..n-1, one plain loop each.
void predictRest(const std::uint8_t* __restrict x, const std::uint8_t* __restrict b, std::size_t n,
                 std::size_t bpp, std::uint8_t* __restrict sub, std::uint8_t* __restrict up,
                 std::uint8_t* __restrict avg, std::uint8_t* __restrict pae) {
  // Starting at bpp keeps x[i - bpp] inside the row; the caller fills the bytes before it.
  for (std::size_t i = bpp; i < n; ++i) sub[i] = static_cast<std::uint8_t>(x[i] - x[i - bpp]);
  for (std::size_t i = bpp; i < n; ++i) up[i] = static_cast<std::uint8_t>(x[i] - b[i]);
  for (std::size_t i = bpp; i < n; ++i) {
    avg[i] = static_cast<std::uint8_t>(x[i] - ((x[i - bpp] + b[i]) >> 1));
  }
  for (std::size_t i = bpp; i < n; ++i) {
    // The estimate xa + xb - xc is never formed: its distance to xa is |xb - xc|, and to xb |xa -
    // xc|. The largest value, |xa + xb - 2 * xc|, is at most 510, so 16 bits are enough.
    const std::int16_t xa = x[i - bpp], xb = b[i], xc = b[i - bpp];
    const std::int16_t pa = static_cast<std::int16_t>(std::abs(xb - xc));
    const std::int16_t pb = static_cast<std::int16_t>(std::abs(xa - xc));
    const std::int16_t pc = static_cast<std::int16_t>(std::abs(xa + xb - 2 * xc));
    const std::int16_t pred = (pa <= pb && pa <= pc) ? xa : (pb <= pc ? xb : xc);
    pae[i] = static_cast<std::uint8_t>(x[i] - pred);
  }
}

}  // namespace

std::vector<std::uint8_t> zlibCompress(std::span<const std::uint8_t> data) {
  libdeflate_compressor* c = compressor();
  // The bound is far above what screenshots need: compress into room kept from call to call
  // and keep only the bytes made.
  const std::size_t bound = libdeflate_zlib_compress_bound(c, data.size());
  thread_local platform::Scratch space;
  std::uint8_t* out = space.room(bound);
  // The output has the full bound as room, so the result is not tested for 0, which libdeflate
  // returns when the output does not fit.
  const std::size_t n = libdeflate_zlib_compress(c, data.data(), data.size(), out, bound);
  return std::vector<std::uint8_t>(out, out + n);
}

// Lives on the heap at a fixed address: zlib keeps a pointer back to its z_stream, which therefore
// must not move between calls.
struct StreamCompressor::State {
  z_stream z{};
  std::vector<std::uint8_t> out;
};

StreamCompressor::StreamCompressor() : state_(std::make_unique<State>()) {
  // When this throws, the destructor does not run, so deflateEnd is only called on a stream that
  // was initialised.
  if (deflateInit(&state_->z, kLevel) != Z_OK) throw std::bad_alloc();
}

StreamCompressor::~StreamCompressor() { deflateEnd(&state_->z); }

// Feeds the pending input to deflate, growing the output until the flush mode is satisfied. On
// return from Z_NO_FLUSH all input has been consumed, so the caller's buffer is no longer needed.
void StreamCompressor::run(int flush) {
  z_stream& z = state_->z;
  std::vector<std::uint8_t>& out = state_->out;
  for (;;) {
    if (out.size() == out.capacity()) out.reserve(std::max<std::size_t>(out.size() * 2, 1 << 16));
    const std::size_t start = out.size();
    // avail_out is a 32-bit count on common platforms, so one round offers at most 1 << 30 bytes.
    const std::size_t room = std::min<std::size_t>(out.capacity() - start, 1u << 30);
    out.resize(start + room);
    z.next_out = out.data() + start;
    z.avail_out = static_cast<uInt>(room);
    const int rc = deflate(&z, flush);
    // Cuts the vector back to the bytes really produced; the spare capacity serves the next round.
    out.resize(start + room - z.avail_out);
    if (rc == Z_STREAM_ERROR) throw std::bad_alloc();
    // A full output buffer may mean that more is waiting inside zlib, so without Z_FINISH the loop
    // ends only when input is used up and room is left. With Z_FINISH only Z_STREAM_END counts.
    if (flush == Z_FINISH ? rc == Z_STREAM_END : (z.avail_in == 0 && z.avail_out != 0)) return;
  }
}

void StreamCompressor::add(std::span<const std::uint8_t> data) {
  z_stream& z = state_->z;
  while (!data.empty()) {
    const std::size_t n = std::min<std::size_t>(data.size(), 1u << 30);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(n);
    run(Z_NO_FLUSH);
    data = data.subspan(n);
  }
}

std::vector<std::uint8_t> StreamCompressor::finish() {
  state_->z.next_in = nullptr;
  state_->z.avail_in = 0;
  run(Z_FINISH);
  // Hands the buffer over, then releases the capacity that doubling left unused.
  std::vector<std::uint8_t> out = std::move(state_->out);
  out.shrink_to_fit();
  return out;
}

// A non-empty `previous` must be at least as long as `row`. Example with one-byte pixels and no
// row above: {10, 12, 14, 16} costs 52 unfiltered, but Sub gives {10, 2, 2, 2}, cost 16, so type 1
// is written.
void appendFilteredRow(std::span<const std::uint8_t> row, std::span<const std::uint8_t> previous,
                       std::size_t pixelBytes, std::vector<std::uint8_t>& out) {
  const std::size_t n = row.size(), bpp = std::min(pixelBytes, n);
  // The four predicted forms side by side, each made in a plain loop the compiler vectorises;
  // the first pixel has no left neighbour.
  static thread_local std::vector<std::uint8_t> candidates;
  candidates.resize(4 * n);
  std::uint8_t* sub = candidates.data();
  std::uint8_t* up = sub + n;
  std::uint8_t* avg = up + n;
  std::uint8_t* pae = avg + n;
  const std::uint8_t* x = row.data();
  static thread_local std::vector<std::uint8_t> zeros;
  // A missing row above is replaced by zeros, which spares the loops a special case; the buffer
  // only grows.
  if (previous.empty() && zeros.size() < n) zeros.assign(n, 0);
  const std::uint8_t* b = previous.empty() ? zeros.data() : previous.data();
  for (std::size_t i = 0; i < bpp; ++i) {
    sub[i] = x[i];
    up[i] = static_cast<std::uint8_t>(x[i] - b[i]);
    avg[i] = static_cast<std::uint8_t>(x[i] - (b[i] >> 1));
    pae[i] = static_cast<std::uint8_t>(x[i] - b[i]);  // Paeth of (0, b, 0) is b
  }
  predictRest(x, b, n, bpp, sub, up, avg, pae);
  auto sum = [n](const std::uint8_t* v) {
    unsigned long total = 0;
    for (std::size_t i = 0; i < n; ++i) total += cost(v[i]);
    return total;
  };
  const std::uint8_t* forms[5] = {x, sub, up, avg, pae};
  int best = 0;
  unsigned long bestSum = sum(x);
  for (int t = 1; t < 5; ++t) {
    const unsigned long s = sum(forms[t]);
    // Strictly smaller, so a tie keeps the lower type: on a first row Paeth equals Sub, and Sub
    // stays.
    if (s < bestSum) {
      best = t;
      bestSum = s;
    }
  }
  const std::size_t start = out.size();
  out.resize(start + 1 + n);
  out[start] = static_cast<std::uint8_t>(best);
  std::memcpy(out.data() + start + 1, forms[best], n);
}

std::vector<std::uint8_t> unfilterRows(std::span<const std::uint8_t> filtered,
                                       std::size_t rowBytes, std::size_t pixelBytes) {
  std::vector<std::uint8_t> out;
  // Each filtered row has one extra type byte; an incomplete row at the end is ignored. With
  // rowBytes 3, 8 bytes make 2 rows.
  std::size_t rows = filtered.size() / (rowBytes + 1);
  out.resize(rows * rowBytes);
  for (std::size_t y = 0; y < rows; ++y) {
    const std::uint8_t* src = filtered.data() + y * (rowBytes + 1);
    std::span<std::uint8_t> row(out.data() + y * rowBytes, rowBytes);
    std::span<const std::uint8_t> up;
    if (y > 0) up = std::span<const std::uint8_t>(out.data() + (y - 1) * rowBytes, rowBytes);
    // Must run left to right, because the predictor reads bytes of this row already restored. The
    // sum wraps modulo 256, undoing the subtraction.
    for (std::size_t i = 0; i < rowBytes; ++i) {
      row[i] = static_cast<std::uint8_t>(src[1 + i] + predict(src[0], row, up, i, pixelBytes));
    }
  }
  return out;
}

}  // namespace pagebinder
