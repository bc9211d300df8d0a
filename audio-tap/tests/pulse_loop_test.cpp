// The loop libpulse runs on, driven the way libpulse drives it: events made, changed and freed
// from inside callbacks, timers on either clock.
#include "audio-tap/pulse_loop.hpp"

#include <gtest/gtest.h>
#include <pulse/rtclock.h>
#include <pulse/timeval.h>
#include <unistd.h>

#include <vector>

namespace audiotap {
namespace {

struct Pipe {
  int fds[2]{-1, -1};
  Pipe() { EXPECT_EQ(::pipe(fds), 0); }
  ~Pipe() {
    ::close(fds[0]);
    ::close(fds[1]);
  }
};

struct Seen {
  std::vector<int> order;
  int destroyed = 0;
};

TEST(PulseLoop, ADescriptorFreedInItsOwnCallbackIsNotCalledAgainAndIsDestroyedOnce) {
  PulseLoop loop;
  Pipe pipe;
  Seen seen;
  ASSERT_EQ(::write(pipe.fds[1], "x", 1), 1);
  pa_mainloop_api* api = loop.api();
  pa_io_event* e = api->io_new(
      api, pipe.fds[0], PA_IO_EVENT_INPUT,
      [](pa_mainloop_api* a, pa_io_event* self, int, pa_io_event_flags_t flags, void* data) {
        auto* s = static_cast<Seen*>(data);
        s->order.push_back((flags & PA_IO_EVENT_INPUT) ? 1 : -1);
        a->io_free(self);
      },
      &seen);
  api->io_set_destroy(e, [](pa_mainloop_api*, pa_io_event*, void* data) { ++static_cast<Seen*>(data)->destroyed; });
  int rounds = 0;
  loop.afterRound([&rounds] { ++rounds; });
  loop.iterate();
  // Nothing is left to wait for but a timer: the descriptor is still readable, yet gone.
  api->time_new(api, nullptr, nullptr, nullptr);
  pa_defer_event* d = api->defer_new(
      api, [](pa_mainloop_api* a, pa_defer_event* self, void*) { a->defer_enable(self, 0); }, nullptr);
  loop.iterate();
  EXPECT_EQ(seen.order, std::vector<int>{1});
  EXPECT_EQ(seen.destroyed, 1);
  EXPECT_EQ(rounds, 2);
  api->defer_free(d);
}

// libpulse's channels free their descriptor's event and make a new one for nearly every read:
// the new one is polled from the next round on, each freed one is destroyed once, and the memory
// of freed events is used again (no round frees and hands out the same event).
struct Channel {
  std::vector<pa_io_event*> events;
  int calls = 0;
  int destroyed = 0;
};

void countDestroyed(pa_mainloop_api*, pa_io_event*, void* data) { ++static_cast<Channel*>(data)->destroyed; }

void readAndRemake(pa_mainloop_api* api, pa_io_event* self, int fd, pa_io_event_flags_t, void* data) {
  auto* channel = static_cast<Channel*>(data);
  ++channel->calls;
  EXPECT_EQ(self, channel->events.back());
  api->io_free(self);
  pa_io_event* next = api->io_new(api, fd, PA_IO_EVENT_INPUT, &readAndRemake, data);
  api->io_set_destroy(next, &countDestroyed);
  EXPECT_NE(next, self);
  channel->events.push_back(next);
}

TEST(PulseLoop, AnEventFreedAndMadeAgainInItsCallbackGoesOnRoundAfterRound) {
  PulseLoop loop;
  Pipe pipe;
  ASSERT_EQ(::write(pipe.fds[1], "x", 1), 1);  // stays readable: every round calls the event
  Channel channel;
  pa_mainloop_api* api = loop.api();
  channel.events.push_back(api->io_new(api, pipe.fds[0], PA_IO_EVENT_INPUT, &readAndRemake, &channel));
  api->io_set_destroy(channel.events.back(), &countDestroyed);
  constexpr int kRounds = 6;
  for (int i = 0; i < kRounds; ++i) loop.iterate();
  EXPECT_EQ(channel.calls, kRounds);
  EXPECT_EQ(channel.destroyed, kRounds);
  ASSERT_EQ(channel.events.size(), std::size_t{kRounds} + 1);
  EXPECT_EQ(channel.events[2], channel.events[0]);  // the first one's memory, swept after round 1
}

struct Timed {
  pa_usec_t firedAt = 0;
};

// libpulse hands its loop either a wall-clock time or a monotonic one marked in tv_usec.
class Clocks : public ::testing::TestWithParam<bool> {};

TEST_P(Clocks, ATimerRunsOnceAndNotBeforeItIsDue) {
  const bool monotonic = GetParam();
  PulseLoop loop;
  Timed timed;
  constexpr pa_usec_t kIn = 30 * PA_USEC_PER_MSEC;
  const pa_usec_t due = pa_rtclock_now() + kIn;
  struct timeval tv {};
  if (monotonic) {
    pa_timeval_store(&tv, due);
    tv.tv_usec |= 1L << 30;
  } else {
    pa_gettimeofday(&tv);
    pa_timeval_add(&tv, kIn);
  }
  pa_mainloop_api* api = loop.api();
  api->time_new(
      api, &tv,
      [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* data) {
        auto* t = static_cast<Timed*>(data);
        EXPECT_EQ(t->firedAt, 0U) << "run twice";
        t->firedAt = pa_rtclock_now();
      },
      &timed);
  Pipe pipe;  // a descriptor that never becomes readable bounds the last round
  api->io_new(api, pipe.fds[0], PA_IO_EVENT_INPUT, nullptr, nullptr);
  while (timed.firedAt == 0) loop.iterate();
  // The wall clock is read apart from the monotonic one: a little slack for the conversion.
  EXPECT_GE(timed.firedAt + (monotonic ? 0 : PA_USEC_PER_MSEC), due);
}

INSTANTIATE_TEST_SUITE_P(Both, Clocks, ::testing::Values(false, true));

}  // namespace
}  // namespace audiotap
