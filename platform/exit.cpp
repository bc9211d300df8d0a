#include "platform/exit.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <mutex>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace platform {

namespace {

// Standard error as the process found it; -1 until saved (descriptor 2 is then still the real one).
std::atomic<int> ownStandardError{-1};

// Who may write on the program's standard error: nobody (free), one line being written, or the
// ending, which takes it for good. A lock-free word, since endings come from signal handlers.
enum : int { kFree, kLine, kEnding };
std::atomic<int> writer{kFree};
static_assert(std::atomic<int>::is_always_lock_free);

// Muting is counted, so that overlapping mutes on several threads leave standard error muted
// until the last one ends, and then restored.
std::mutex muting;
int mutes = 0;

int ownDescriptor() {
  const int fd = ownStandardError.load();
  return fd >= 0 ? fd : STDERR_FILENO;
}

// Every signal blocked on this thread while it holds the writer: a handler that ends the run
// then never waits for the very thread it interrupted. Returns the mask to restore.
sigset_t blockSignals() {
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  return before;
}

// Takes the writer as `role` once it is free; if an ending has begun, waits for the process to
// end instead. Lines are short, so waiting for one to be written is brief.
void take(int role) {
  for (;;) {
    int expected = kFree;
    if (writer.compare_exchange_weak(expected, role)) return;
    if (expected == kEnding) awaitEnd();
    const timespec pause{0, 100'000};
    ::nanosleep(&pause, nullptr);
  }
}

}  // namespace

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void keepOwnStandardError() {
  if (ownStandardError.load() >= 0) return;
  const int saved = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (saved < 0) return;
  int expected = -1;
  if (!ownStandardError.compare_exchange_strong(expected, saved)) ::close(saved);
}

void writeLine(std::string_view line) {
  const sigset_t before = blockSignals();
  take(kLine);
  (void)writeAll(ownDescriptor(), line);
  writer.store(kFree);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

void endRun(int status, std::string_view line, int fd) {
  (void)blockSignals();
  take(kEnding);
  if (!line.empty()) (void)writeAll(fd == STDERR_FILENO ? ownDescriptor() : fd, line);
#if defined(__SANITIZE_ADDRESS__)
  // The leak checker runs from exit(), which _exit() skips: a checked build runs it here, so a run
  // that ends through endRun is checked like one that returns from main.
  __lsan_do_leak_check();
#endif
  ::_exit(status);
}

void awaitEnd() {
  (void)blockSignals();
  for (;;) ::pause();  // no signal can come through: only the end of the process ends this
}

void muteStandardError() {
  const std::lock_guard hold(muting);
  keepOwnStandardError();
  if (mutes++ > 0 || ownStandardError.load() < 0) return;  // nothing to restore it from: left as is
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0) return;
  ::dup2(null, STDERR_FILENO);
  ::close(null);
}

void unmuteStandardError() {
  const std::lock_guard hold(muting);
  if (mutes == 0 || --mutes > 0) return;
  const int own = ownStandardError.load();
  if (own >= 0) ::dup2(own, STDERR_FILENO);
}

}  // namespace platform
