#include "audio-tap/standard_streams.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include "platform/exit.hpp"

namespace audiotap {

void StandardError::status(std::string_view text) {
  const std::lock_guard hold(writing_);
  platform::writeAll(STDERR_FILENO, std::string(text) + "\n");
}

void StandardError::fail(std::string_view word) {
  const std::string line = "ERROR " + std::string(word) + "\n";
  writing_.lock();  // never given back: the process ends holding it
  platform::endRun(1, line);
}

void StandardError::end(int status) {
  writing_.lock();  // never given back
  platform::endRun(status);
}

void StandardOutput::write(std::span<const std::byte> block) {
  const std::string_view bytes(reinterpret_cast<const char*>(block.data()), block.size());
  if (!platform::writeAll(STDOUT_FILENO, bytes)) endings_.end(1);
}

void watchStandardInput(StandardError& endings) {
  std::thread([&endings] {
    char chunk[64 * 1024];
    for (;;) {
      const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
      if (n > 0) continue;
      if (n == 0) endings.end(0);
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {  // the parent handed over a non-blocking descriptor
        pollfd input{STDIN_FILENO, POLLIN, 0};
        ::poll(&input, 1, -1);
        continue;
      }
      endings.end(0);
    }
  }).detach();
}

}  // namespace audiotap
