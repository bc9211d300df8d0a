#pragma once
// The loop of a helper that runs until its standard input ends or its own logic ends the run:
// one poll() over standard input, the event sources the program adds (an X connection, a sound
// server's descriptor), one periodic timer, and standard output while a block waits for room.
//
// - Input: bytes are read in chunks and dropped; end of file or a read error ends run() with 0.
//   When input and another source are ready in the same wake-up, the end of input wins.
//   An input of -1 is not watched (a program that has read its input already).
// - Output: send() queues one block (a line, a sample block); blocks go out in order, each with
//   one write() when the descriptor has room for it, never through a user-space stream buffer.
//   Output is never made non-blocking (the flag is shared with the parent process): a block is
//   written only once poll() reports room. While a block waits, the sources added with
//   `heldByOutput` are not polled, so their events stay queued in the source, in order
//   (back-pressure); input and the timer are still served. Once the reader is gone (EPIPE, or
//   any other write error) blocks are dropped and the loop goes on: how the run ends stays the
//   program's decision (outputGone() tells).
// - Sources: `onReadable` runs when the descriptor is readable (or has hung up) and must not
//   block. `buffered`, when given, is asked before each wait: a library that reads ahead (Xlib)
//   may hold events in user space that poll() cannot see; while it says true, `onReadable` runs
//   without waiting. A source stays for the life of the loop.
// - Timer: every(period, onTick) runs onTick once per period on the monotonic clock (one timer;
//   a second call replaces it). The first tick comes one period after every() is called; a tick
//   that comes more than a period late is not made up for.
//   The timer uses poll()'s timeout: it adds no descriptor.
// - stop(status) ends run() with that status as soon as the handler that called it returns;
//   blocks still waiting then are not written.
// Single-threaded: handlers run on the thread that called run(), and may call send(), stop()
// or add().
// On a pipe, a block of at most PIPE_BUF (4096) bytes goes out without blocking once poll()
// reports room; a longer one may wait in write() until the reader has made room for all of it.

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <string>

namespace platform {

class EventLoop {
 public:
  using Handler = std::function<void()>;

  struct Source {
    int fd = -1;
    Handler onReadable;
    std::function<bool()> buffered;  // optional
    bool heldByOutput = true;
  };

  EventLoop(int input, int output);
  // Handlers hold on to the loop: it stays where it was made.
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  void add(Source source);
  void every(std::chrono::milliseconds period, Handler onTick);

  void send(std::string block);  // an empty block is no block
  bool outputGone() const { return outputGone_; }

  // Runs until input ends (0), stop() is called (its status), or poll() fails (1).
  int run();
  void stop(int status) { stopped_ = status; }

 private:
  // Writes the first waiting block (or what is left of it); called when output has room.
  void flushOne();
  // Writes waiting blocks for as long as output has room now, without waiting.
  void flushReady();
  // Reads one chunk of input; false once it has ended.
  bool drainInput();

  int input_;
  int output_;
  std::deque<Source> sources_;  // a deque: add() from a handler moves no Source
  std::optional<std::chrono::milliseconds> period_;
  Handler onTick_;
  std::chrono::steady_clock::time_point nextTick_;
  std::deque<std::string> blocks_;
  std::size_t written_ = 0;  // bytes of blocks_.front() already written
  bool outputGone_ = false;
  std::optional<int> stopped_;
};

// For a process that has nothing left to do but wait for its parent to close standard input
// (its display has gone, say): reads and drops `input` until end of file or a read error.
// Blocks in read(), or in poll() while the descriptor is non-blocking; never spins.
void waitForEndOfInput(int input);

}  // namespace platform
