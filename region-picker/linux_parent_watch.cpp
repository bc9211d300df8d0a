#include "region-picker/linux_parent_watch.hpp"

#include <unistd.h>

#include <thread>

#include "platform/exit.hpp"

namespace regionpicker {

void watchParent(pid_t parent, std::chrono::milliseconds period) {
  std::thread([parent, period] {
    for (;;) {
      std::this_thread::sleep_for(period);
      // endRun() writes nothing here and ends the process at once, whatever the main thread is in.
      if (::getppid() != parent) platform::endRun(0);
    }
  }).detach();
}

}  // namespace regionpicker
