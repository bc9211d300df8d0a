// audio-tap-floor: the least a recorder of 20 ms fragments can cost. It wakes every 20 ms (a
// timer descriptor, as a recorder wakes on the server's descriptor) and writes one fragment of
// 48000 Hz stereo float32 (7680 bytes) to standard output, and nothing else: no sound server, no
// library. The soak runs it beside the recorders and compares its CPU time with theirs.
// Usage: audio-tap-floor [seconds]  (runs until killed without one)

#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  const long seconds = argc > 1 ? std::strtol(argv[1], nullptr, 10) : -1;
  constexpr long kFragmentNs = 20'000'000;
  constexpr long kPerSecond = 1'000'000'000 / kFragmentNs;
  const int timer = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
  const itimerspec every{{0, kFragmentNs}, {0, kFragmentNs}};
  if (timer < 0 || ::timerfd_settime(timer, 0, &every, nullptr) != 0) {
    std::perror("audio-tap-floor: timerfd");
    return 1;
  }
  static std::array<std::byte, std::size_t{960} * 8> fragment{};
  for (long i = 0; seconds < 0 || i < seconds * kPerSecond; ++i) {
    pollfd ready{timer, POLLIN, 0};
    if (::poll(&ready, 1, -1) < 0) return 1;
    std::uint64_t expirations = 0;
    if (::read(timer, &expirations, sizeof expirations) < 0) return 1;
    if (::write(STDOUT_FILENO, fragment.data(), fragment.size()) < 0) return 1;
  }
  return 0;
}
