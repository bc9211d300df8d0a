#include "audio-tap/standard_streams.hpp"

#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>

#include "platform/deadline.hpp"
#include "platform/event_loop.hpp"
#include "platform/exit.hpp"

namespace audiotap {

namespace {

// Room for "ERROR ", the longest word and a line feed; a line built on the stack, since an ending
// may run in a signal handler.
constexpr std::size_t kLineRoom = 64;

}  // namespace

void failWith(std::string_view word) {
  constexpr std::string_view kError = "ERROR ";
  char line[kLineRoom];
  word = word.substr(0, kLineRoom - kError.size() - 1);
  char* end = std::copy(kError.begin(), kError.end(), line);
  end = std::copy(word.begin(), word.end(), end);
  *end++ = '\n';
  platform::endRun(1, std::string_view(line, static_cast<std::size_t>(end - line)));
}

void StandardError::status(std::string_view text) {
  if (!platform::cancelDeadline()) platform::awaitEnd();
  platform::writeLine(std::string(text) + "\n");
}

void StandardError::fail(std::string_view word) { failWith(word); }

void StandardError::end(int status) { platform::endRun(status); }

void StandardOutput::write(std::span<const std::byte> block) {
  const std::string_view bytes(reinterpret_cast<const char*>(block.data()), block.size());
  if (!platform::writeAll(STDOUT_FILENO, bytes)) endings_.end(1);
}

void watchStandardInput(StandardError& endings) {
  std::thread([&endings] {
    platform::waitForEndOfInput(STDIN_FILENO);
    endings.end(0);
  }).detach();
}

}  // namespace audiotap
