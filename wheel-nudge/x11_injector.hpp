#pragma once
// Wheel steps posted through the XTEST extension of the X server that $DISPLAY names.
// This header does not include Xlib.

#include <memory>

#include "wheel-nudge/injector.hpp"
#include "platform/x11/connection.hpp"

namespace wheelnudge {

class XTestInjector final : public ScrollInjector {
 public:
  // `connectionLost` runs when the X connection breaks, in the middle of posting or of its
  // opening handshake (Xlib cannot continue after that); it must end the process.
  explicit XTestInjector(void (*connectionLost)());

  // Permission on X11: the display opens and has the XTEST extension. Xlib's own complaints
  // about a refused connection are kept off standard error, which belongs to our one message.
  bool mayPost() override;

  // Moves the pointer to the point (global display space, turned into root coordinates with the
  // RandR monitors), clicks button 4 or 5 `steps.count` times there, moves the pointer back to
  // where it was, and waits until the server has processed all of it. Zero steps touch nothing.
  // False when the point is not a number, the desktop cannot be read, an XTEST request is
  // refused or the server reports an error.
  bool post(double x, double y, WheelSteps steps) override;

 private:
  std::unique_ptr<platform::x11::Connection> connection_;
};

}  // namespace wheelnudge
