#pragma once
// All of standard input, read to end of file before anything else happens.

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <optional>

namespace regionpicker {

struct InputBytes {
  struct Free {
    void operator()(char* p) const { std::free(p); }
  };
  std::unique_ptr<char, Free> data;  // size bytes, then one spare byte for the parser's end mark
  std::size_t size = 0;
};

// Reads `fd` to end of file; nullopt on a read error or when memory runs out.
std::optional<InputBytes> readToEnd(int fd);

}  // namespace regionpicker
