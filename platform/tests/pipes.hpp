#pragma once
// Pipes for the tests of the loops and the writers: a pipe that closes its own ends, reading
// with a generous bound, and filling a pipe so that a writer finds no room.

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>

namespace testpipes {

struct Pipe {
  int read = -1;
  int write = -1;
  Pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) == 0) {
      read = fds[0];
      write = fds[1];
    }
  }
  ~Pipe() {
    closeRead();
    closeWrite();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  void closeRead() {
    if (read >= 0) ::close(read);
    read = -1;
  }
  void closeWrite() {
    if (write >= 0) ::close(write);
    write = -1;
  }
};

// Reads from `fd` until `want` bytes have come, the writer has gone, or a generous bound has passed.
inline std::string readBytes(int fd, std::size_t want) {
  using namespace std::chrono_literals;
  std::string got;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (got.size() < want && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buf[4096];
    const ssize_t n = ::read(fd, buf, std::min(sizeof buf, want - got.size()));
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

// Shrinks the pipe of `writeFd` and fills it to the brim with '#'; returns the bytes it took.
inline std::size_t fill(int writeFd) {
  std::size_t filled = 0;
  ::fcntl(writeFd, F_SETPIPE_SZ, 4096);
  const int flags = ::fcntl(writeFd, F_GETFL);
  ::fcntl(writeFd, F_SETFL, flags | O_NONBLOCK);
  const std::string block(4096, '#');
  for (ssize_t n; (n = ::write(writeFd, block.data(), block.size())) > 0;) filled += n;
  while (::write(writeFd, "#", 1) == 1) ++filled;
  ::fcntl(writeFd, F_SETFL, flags);
  return filled;
}

}  // namespace testpipes
