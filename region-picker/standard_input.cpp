/*
 * Reads a descriptor into one malloc'd buffer that doubles when full, always leaving a byte spare
 * after the data.
 */
#include "region-picker/standard_input.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace regionpicker {

std::optional<InputBytes> readToEnd(int fd) {
  // A file tells its size; a pipe grows the buffer as the bytes come.
  std::size_t capacity = 1 << 20;
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    capacity = static_cast<std::size_t>(st.st_size) + 1;
  }
  InputBytes input;
  input.data.reset(static_cast<char*>(std::malloc(capacity)));
  if (!input.data) return std::nullopt;
  for (;;) {
    // Keeps the read length at least 1, since a read of 0 bytes would return 0 and pass for end of
    // file. A 100-byte file starts with capacity 101 and grows to 202 before the read that finds
    // the end.
    if (input.size + 1 >= capacity) {
      capacity *= 2;
      char* grown = static_cast<char*>(std::realloc(input.data.get(), capacity));
      // On failure the old block still belongs to input.data, which frees it.
      if (grown == nullptr) return std::nullopt;
      (void)input.data.release();
      input.data.reset(grown);
    }
    const ssize_t n = read(fd, input.data.get() + input.size, capacity - 1 - input.size);
    if (n == 0) return input;
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    input.size += static_cast<std::size_t>(n);
  }
}

}  // namespace regionpicker
