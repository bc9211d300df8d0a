#pragma once
// How much standard output can take without holding up its writer.

#include <cstddef>

namespace audiotap {

// What a write to `fd` can hand over without waiting for a reader: the free room of a pipe,
// everything for a regular file or the null device (their writes wait on no reader), nothing
// known (0) otherwise (a socket, a terminal).
// Always asked about the same descriptor.
std::size_t writableWithoutWaiting(int fd);

}  // namespace audiotap
