#pragma once
// Deflating samples for /FlateDecode with PNG predictors.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace pagebinder {

// One zlib stream of `data`.
std::vector<std::uint8_t> zlibCompress(std::span<const std::uint8_t> data);

// One zlib stream made piece by piece (zlib at the same level as zlibCompress, slower), for
// data too large to hold whole beside its source.
class StreamCompressor {
 public:
  StreamCompressor();
  ~StreamCompressor();
  StreamCompressor(const StreamCompressor&) = delete;
  StreamCompressor& operator=(const StreamCompressor&) = delete;

  void add(std::span<const std::uint8_t> data);
  // The whole stream; add() may not be called after.
  std::vector<std::uint8_t> finish();

 private:
  void run(int flush);
  struct State;
  std::unique_ptr<State> state_;
};

// Appends one row in PNG filtered form (a filter-type byte, then the filtered bytes) to `out`,
// choosing the filter type per row by the smallest sum of absolute differences. `previous`
// is the row above (empty for the first row); `pixelBytes` the bytes of one pixel, at least 1.
void appendFilteredRow(std::span<const std::uint8_t> row, std::span<const std::uint8_t> previous,
                       std::size_t pixelBytes, std::vector<std::uint8_t>& out);

// Reverses appendFilteredRow (rows of `rowBytes` bytes each); for tests.
std::vector<std::uint8_t> unfilterRows(std::span<const std::uint8_t> filtered,
                                       std::size_t rowBytes, std::size_t pixelBytes);

}  // namespace pagebinder
