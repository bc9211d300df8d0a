#include "audio-tap/pulse_loop.hpp"

#include <poll.h>
#include <pulse/rtclock.h>
#include <pulse/timeval.h>

#include <algorithm>
#include <ctime>

// The event types are the loop's to define: libpulse only holds pointers to them.
struct pa_io_event {
  audiotap::PulseLoop* loop;
  int fd;
  pa_io_event_flags_t events;
  pa_io_event_cb_t callback;
  void* userdata;
  pa_io_event_destroy_cb_t destroy = nullptr;
  bool dead = false;
  short revents = 0;  // from the last poll
};

struct pa_time_event {
  audiotap::PulseLoop* loop;
  pa_usec_t due;  // monotonic (pa_rtclock_now), or PA_USEC_INVALID: not armed
  pa_time_event_cb_t callback;
  void* userdata;
  pa_time_event_destroy_cb_t destroy = nullptr;
  bool dead = false;
};

struct pa_defer_event {
  audiotap::PulseLoop* loop;
  bool enabled = true;
  pa_defer_event_cb_t callback;
  void* userdata;
  pa_defer_event_destroy_cb_t destroy = nullptr;
  bool dead = false;
};

namespace audiotap {

namespace {

// libpulse marks a time on the monotonic clock with this bit in tv_usec; any other time is on
// the wall clock.
constexpr long kMonotonicBit = 1L << 30;

pa_usec_t dueOf(const struct timeval* tv) {
  if (tv == nullptr) return PA_USEC_INVALID;
  struct timeval t = *tv;
  if ((t.tv_usec & kMonotonicBit) != 0) {
    t.tv_usec &= ~kMonotonicBit;
    return pa_timeval_load(&t);
  }
  timespec wall{};
  ::clock_gettime(CLOCK_REALTIME, &wall);
  const pa_usec_t wallNow = static_cast<pa_usec_t>(wall.tv_sec) * PA_USEC_PER_SEC +
                            static_cast<pa_usec_t>(wall.tv_nsec) / PA_NSEC_PER_USEC;
  const pa_usec_t at = pa_timeval_load(&t);
  const pa_usec_t now = pa_rtclock_now();
  return at > wallNow ? now + (at - wallNow) : now - std::min(now, wallNow - at);
}

short pollEvents(pa_io_event_flags_t flags) {
  return static_cast<short>(((flags & PA_IO_EVENT_INPUT) ? POLLIN : 0) | ((flags & PA_IO_EVENT_OUTPUT) ? POLLOUT : 0) |
                            ((flags & PA_IO_EVENT_HANGUP) ? POLLHUP : 0) | ((flags & PA_IO_EVENT_ERROR) ? POLLERR : 0));
}

pa_io_event_flags_t ioFlags(short revents) {
  return static_cast<pa_io_event_flags_t>(((revents & POLLIN) ? PA_IO_EVENT_INPUT : 0) |
                                          ((revents & POLLOUT) ? PA_IO_EVENT_OUTPUT : 0) |
                                          ((revents & POLLHUP) ? PA_IO_EVENT_HANGUP : 0) |
                                          ((revents & (POLLERR | POLLNVAL)) ? PA_IO_EVENT_ERROR : 0));
}

PulseLoop* loopOf(pa_mainloop_api* api) { return static_cast<PulseLoop*>(api->userdata); }

}  // namespace

// The table's entries: what libpulse calls to make, change and free events.
struct LoopCalls {
  static pa_io_event* ioNew(pa_mainloop_api* api, int fd, pa_io_event_flags_t events, pa_io_event_cb_t cb,
                            void* userdata) {
    PulseLoop* loop = loopOf(api);
    return loop->io_.add(pa_io_event{loop, fd, events, cb, userdata});
  }
  static void ioEnable(pa_io_event* e, pa_io_event_flags_t events) { e->events = events; }
  static void ioFree(pa_io_event* e) {
    e->dead = true;
    e->loop->dead_ = true;
  }
  static void ioSetDestroy(pa_io_event* e, pa_io_event_destroy_cb_t cb) { e->destroy = cb; }

  static pa_time_event* timeNew(pa_mainloop_api* api, const struct timeval* tv, pa_time_event_cb_t cb,
                                void* userdata) {
    PulseLoop* loop = loopOf(api);
    return loop->times_.add(pa_time_event{loop, dueOf(tv), cb, userdata});
  }
  static void timeRestart(pa_time_event* e, const struct timeval* tv) { e->due = dueOf(tv); }
  static void timeFree(pa_time_event* e) {
    e->dead = true;
    e->loop->dead_ = true;
  }
  static void timeSetDestroy(pa_time_event* e, pa_time_event_destroy_cb_t cb) { e->destroy = cb; }

  static pa_defer_event* deferNew(pa_mainloop_api* api, pa_defer_event_cb_t cb, void* userdata) {
    PulseLoop* loop = loopOf(api);
    return loop->defers_.add(pa_defer_event{loop, true, cb, userdata});
  }
  static void deferEnable(pa_defer_event* e, int enable) { e->enabled = enable != 0; }
  static void deferFree(pa_defer_event* e) {
    e->dead = true;
    e->loop->dead_ = true;
  }
  static void deferSetDestroy(pa_defer_event* e, pa_defer_event_destroy_cb_t cb) { e->destroy = cb; }

  // libpulse never asks its loop to quit; the loop runs until the process ends.
  static void quit(pa_mainloop_api*, int) {}
};

PulseLoop::PulseLoop() {
  api_.userdata = this;
  api_.io_new = &LoopCalls::ioNew;
  api_.io_enable = &LoopCalls::ioEnable;
  api_.io_free = &LoopCalls::ioFree;
  api_.io_set_destroy = &LoopCalls::ioSetDestroy;
  api_.time_new = &LoopCalls::timeNew;
  api_.time_restart = &LoopCalls::timeRestart;
  api_.time_free = &LoopCalls::timeFree;
  api_.time_set_destroy = &LoopCalls::timeSetDestroy;
  api_.defer_new = &LoopCalls::deferNew;
  api_.defer_enable = &LoopCalls::deferEnable;
  api_.defer_free = &LoopCalls::deferFree;
  api_.defer_set_destroy = &LoopCalls::deferSetDestroy;
  api_.quit = &LoopCalls::quit;
}

PulseLoop::~PulseLoop() = default;

int PulseLoop::timeoutMs() const {
  for (const auto& d : defers_.live) {
    if (d->enabled && !d->dead) return 0;
  }
  pa_usec_t next = PA_USEC_INVALID;
  for (const auto& t : times_.live) {
    if (!t->dead && t->due != PA_USEC_INVALID) next = std::min(next, t->due);
  }
  if (next == PA_USEC_INVALID) return -1;
  const pa_usec_t now = pa_rtclock_now();
  if (next <= now) return 0;
  // Rounded up: a timer is never run before it is due.
  return static_cast<int>(std::min<pa_usec_t>((next - now + PA_USEC_PER_MSEC - 1) / PA_USEC_PER_MSEC, 60000));
}

void PulseLoop::iterate() {
  fds_.clear();
  std::vector<pollfd>& fds = fds_;
  for (const auto& e : io_.live) {
    if (!e->dead) fds.push_back(pollfd{e->fd, pollEvents(e->events), 0});
  }
  const int ready = ::poll(fds.data(), fds.size(), timeoutMs());
  std::size_t i = 0;
  for (const auto& e : io_.live) {
    if (e->dead) continue;
    e->revents = ready > 0 ? fds[i].revents : 0;
    ++i;
  }
  runDefers();
  runTimers();
  runIo();
  if (afterRound_) afterRound_();
  sweep();
}

// Callbacks may make new events (appended: they wait for the next round) and free any event
// (marked dead: skipped, swept at the end of the round); the lists are walked by index.
void PulseLoop::runDefers() {
  for (std::size_t i = 0; i < defers_.live.size(); ++i) {
    pa_defer_event* e = defers_.live[i].get();
    if (e->enabled && !e->dead) e->callback(&api_, e, e->userdata);
  }
}

void PulseLoop::runTimers() {
  const pa_usec_t now = pa_rtclock_now();
  for (std::size_t i = 0; i < times_.live.size(); ++i) {
    pa_time_event* e = times_.live[i].get();
    if (e->dead || e->due == PA_USEC_INVALID || e->due > now) continue;
    e->due = PA_USEC_INVALID;  // once; a callback that wants more restarts it
    struct timeval tv {};
    pa_timeval_store(&tv, now);
    e->callback(&api_, e, &tv, e->userdata);
  }
}

void PulseLoop::runIo() {
  const std::size_t known = io_.live.size();  // events made during this round were not polled
  for (std::size_t i = 0; i < known; ++i) {
    pa_io_event* e = io_.live[i].get();
    const short revents = e->revents;
    e->revents = 0;
    if (e->dead || revents == 0) continue;
    e->callback(&api_, e, e->fd, ioFlags(revents), e->userdata);
  }
}

// Fewer spares than this are kept of each type: libpulse holds a handful of events at a time.
constexpr std::size_t kSpares = 8;

template <class Event>
Event* PulseLoop::Events<Event>::add(const Event& value) {
  if (spare.empty()) {
    live.push_back(std::make_unique<Event>(value));
  } else {
    *spare.back() = value;
    live.push_back(std::move(spare.back()));
    spare.pop_back();
  }
  return live.back().get();
}

// The dead are taken out of the list first (in order, into `gone`, whose memory is kept): a
// destroy callback may free or make events.
template <class Event>
void PulseLoop::Events<Event>::sweep(pa_mainloop_api* api) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < live.size(); ++i) {
    if (live[i]->dead) {
      gone.push_back(std::move(live[i]));
    } else if (kept++ != i) {
      live[kept - 1] = std::move(live[i]);
    }
  }
  live.resize(kept);
  for (auto& e : gone) {
    if (e->destroy != nullptr) e->destroy(api, e.get(), e->userdata);
    if (spare.size() < kSpares) spare.push_back(std::move(e));
  }
  gone.clear();
}

void PulseLoop::sweep() {
  if (!dead_) return;
  dead_ = false;
  io_.sweep(&api_);
  times_.sweep(&api_);
  defers_.sweep(&api_);
}

}  // namespace audiotap
