#pragma once
// The one owner of a process's X connections and of Xlib's two process-wide handlers.
// Xlib reports a refused request through one handler for the whole process, and a lost
// connection through another whose default writes on standard error and exits with status 1.
// The helpers own every byte of their standard error and their exit status, so both handlers
// are installed here, once, by the first open() before it connects: protocol errors are counted
// (ErrorTrap reads the count of its scope) and a lost connection calls the program's own ending.
// This header does not include Xlib.

#include <memory>

struct _XDisplay;  // Xlib's Display

namespace platform::x11 {

class Connection {
 public:
  // Opens the display that $DISPLAY names; nullptr when it cannot be opened. Nothing reaches
  // standard error (Xlib writes a server's refusal, "Authorization required, ...", there itself).
  static std::unique_ptr<Connection> open();
  ~Connection();  // closes the connection
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  _XDisplay* display() const { return display_; }
  int fd() const;

 private:
  explicit Connection(_XDisplay* display) : display_(display) {}
  _XDisplay* display_;
};

// What happens when a connection to the X server is lost, also in the middle of opening it:
// `ending` ends the process as the program's contract says and never returns. Until a program
// sets one, a lost connection ends the process silently with status 1.
void onConnectionLost(void (*ending)());

// Watches for the server refusing requests over one scope: make requests, then refused() waits
// for the server to have handled them (XSync) and says whether any was refused since the trap
// was set. Refusals are counted for the whole process, whichever connection they come on.
// Traps do not nest.
class ErrorTrap {
 public:
  explicit ErrorTrap(_XDisplay* display);
  ~ErrorTrap();
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;

  bool refused();
  // Whether a refusal has arrived since the trap was set, without waiting for the server: for a
  // connection that cannot be synchronised (one that streams recorded data answers nothing else).
  bool refusedSoFar() const;

 private:
  _XDisplay* display_;
  unsigned long before_;
};

}  // namespace platform::x11
