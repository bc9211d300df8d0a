// wheel-nudge X Y PIXELS: scrolls the vertical wheel by PIXELS (positive: up) at the point (X, Y)
// of the global display space, with the pointer left where it was. See nudge.hpp for the run and
// scroll.hpp for how pixels become wheel steps.

#include <span>

#include "wheel-nudge/nudge.hpp"
#include "platform/deadline.hpp"
#include "platform/exit.hpp"
#include "platform/standard_streams.hpp"
#include "wheel-nudge/x11_injector.hpp"

namespace {

// The display server lost (also in the middle of the connection's handshake) or silent.
[[noreturn]] void creationFailed() { platform::endRun(1, wheelnudge::kCreationFailedMessage); }

}  // namespace

// A whole run, even of the most steps, ends in a moment; a display server that stops answering
// must not hold the caller's scroll for ever.
constexpr unsigned kDeadlineSeconds = 5;

int main(int argc, char** argv) {
  platform::keepStandardStreamsOpen();
  platform::setDeadline(kDeadlineSeconds, &creationFailed);
  wheelnudge::XTestInjector injector(&creationFailed);
  const wheelnudge::Outcome outcome =
      wheelnudge::run(std::span<const char* const>(argv, static_cast<std::size_t>(argc)), injector);
  platform::cancelDeadline();  // one message at most
  platform::endRun(outcome.status, outcome.message);
}
