#include "platform/deadline.hpp"

#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "platform/exit.hpp"

namespace platform {

namespace {

enum : int { kNone, kArmed, kPassed };
std::atomic<int> state{kNone};
std::atomic<void (*)()> ending{nullptr};
std::atomic<int> endStatus{1};
std::string_view endLine;  // written before the deadline is armed, read by its handler

void endWithStatus() { endRun(endStatus.load(), endLine); }

void passed(int) {
  int armed = kArmed;
  if (!state.compare_exchange_strong(armed, kPassed)) return;  // called off meanwhile
  ending.load()();
}

}  // namespace

void setDeadline(unsigned seconds, void (*onPassed)()) {
  ending.store(onPassed);
  struct sigaction action {};
  action.sa_handler = &passed;
  action.sa_flags = SA_RESTART;  // a deadline called off at the last moment interrupts nothing
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGALRM, &action, nullptr);
  state.store(kArmed);
  ::alarm(seconds);
}

void setDeadline(unsigned seconds, int status, std::string_view line) {
  endStatus.store(status);
  endLine = line;
  setDeadline(seconds, &endWithStatus);
}

bool cancelDeadline() {
  ::alarm(0);
  int armed = kArmed;
  state.compare_exchange_strong(armed, kNone);
  return armed != kPassed;
}

}  // namespace platform
