#pragma once
// An event loop for libpulse, run by one thread at a time and touched by no other: libpulse's
// own loops write to a wake-up pipe for every event they enable or change, also from the loop's
// own thread (several writes and reads for every fragment recorded), and the threaded one adds
// a lock around every round. This one has neither: nothing outside the thread that runs it ever
// calls into it. After each round of callbacks it runs a hook of its owner's (the fragment
// gathered in that round goes out then, in one block).

#include <poll.h>
#include <pulse/mainloop-api.h>

#include <functional>
#include <memory>
#include <vector>

namespace audiotap {

class PulseLoop {
 public:
  PulseLoop();
  ~PulseLoop();
  PulseLoop(const PulseLoop&) = delete;
  PulseLoop& operator=(const PulseLoop&) = delete;

  // What a pa_context is made with.
  pa_mainloop_api* api() { return &api_; }

  // Runs after every round of callbacks.
  void afterRound(std::function<void()> hook) { afterRound_ = std::move(hook); }

  // One round: waits (without bound when nothing is due) for a descriptor, a timer or a deferred
  // event, and runs the callbacks that are due.
  void iterate();

 private:
  friend struct LoopCalls;
  void runDefers();
  void runTimers();
  void runIo();
  void sweep();
  int timeoutMs() const;

  // The events of one type that libpulse made, and the memory of freed ones, kept for reuse:
  // libpulse frees its socket's event and makes it again for nearly every read (twice per
  // fragment when the samples come over the socket), so a steady stream allocates nothing.
  template <class Event>
  struct Events {
    std::vector<std::unique_ptr<Event>> live;
    std::vector<std::unique_ptr<Event>> spare;
    std::vector<std::unique_ptr<Event>> gone;  // freed in this round, while destroy callbacks run
    Event* add(const Event& value);
    void sweep(pa_mainloop_api* api);
  };

  pa_mainloop_api api_{};
  // The events libpulse made (the types are ours to define, in pulse_loop.cpp).
  Events<pa_io_event> io_;
  Events<pa_time_event> times_;
  Events<pa_defer_event> defers_;
  std::function<void()> afterRound_;
  std::vector<pollfd> fds_;  // the round's, kept for its memory
  bool dead_ = false;  // an event was freed: swept at the end of the round
};

}  // namespace audiotap
