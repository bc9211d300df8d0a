#include "audio-tap/pulse_capture.hpp"

#include "audio-tap/pulse_loop.hpp"

#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>

#include <algorithm>
#include <span>

#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace audiotap {

namespace {

constexpr pa_sample_spec kSpec{PA_SAMPLE_FLOAT32LE, 48000, 2};
constexpr pa_usec_t kFragment = 20 * PA_USEC_PER_MSEC;
// A capture that delivers nothing this long has stopped, whatever the server says (a session
// manager that died leaves the stream connected and silent).
constexpr pa_usec_t kQuietBound = 4 * PA_USEC_PER_SEC;
// How long a stream whose sink went away waits for the server to name a new default sink.
constexpr pa_usec_t kNewDefaultBound = PA_USEC_PER_SEC;
// Past that bound, a stream on the new default still being connected is looked at this often.
constexpr pa_usec_t kRecheckEvery = PA_USEC_PER_SEC;
// While no stream delivers (one sink's stream gone, the next one's first fragment still to come),
// silence is written every so often for the time that has passed, up to this far behind it: a
// fragment that comes then carries about that much of its own.
constexpr pa_usec_t kFillEvery = 20 * PA_USEC_PER_MSEC;
constexpr pa_usec_t kFillBehind = 40 * PA_USEC_PER_MSEC;
constexpr std::size_t kFrameBytes = 8;

SampleType typeOf(pa_sample_format_t format) {
  switch (format) {
    case PA_SAMPLE_FLOAT32NE: return SampleType::float32;
    case PA_SAMPLE_S16NE: return SampleType::int16;
    case PA_SAMPLE_S32NE: return SampleType::int32;
    default: return SampleType::other;
  }
}

bool failed(pa_context_state_t state) {
  return state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED;
}
bool failed(pa_stream_state_t state) {
  return state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED;
}

}  // namespace

// Everything below runs on one thread at a time: in start(), which runs the loop itself until
// the stream runs, then in libpulse's callbacks on the thread that runs the loop from then on.
//
// The capture follows the server's default sink: when another sink becomes the default, a
// stream on its monitor is connected, and once it runs it takes the place of the old one. The
// time between the old stream's last fragment and the new one's first is filled with silence
// (or the overlap cut from the new one's first fragment), so the bytes still match the time
// that passed; a switch that takes long (a new sink slow to start, or one whose monitor delivers
// nothing) is filled as it goes. Only sinks' monitors are ever recorded, never a microphone.
struct PulseCapture::State {
  PulseLoop loop;
  pa_context* context = nullptr;
  pa_stream* stream = nullptr;  // the stream being recorded
  pa_stream* next = nullptr;    // the stream on a new default sink's monitor, until it runs
  CaptureSink* sink = nullptr;
  bool running = false;  // start() has returned with the stream running: failures are stops now
  bool answered = false;  // the info request being waited for has called back
  std::string defaultSink;
  std::string monitor;
  std::string recorded;       // the sink whose monitor `stream` records
  std::string nextSink;       // the sink of `next`
  bool orphaned = false;      // `stream` is gone with its sink; waiting for a new default
  bool recheck = false;       // the default changed again while `next` was being connected
  bool joining = false;       // the first fragment of a new stream is still to come
  pa_usec_t lastFragment = 0;  // when the last fragment arrived (libpulse's monotonic clock)
  pa_usec_t keptUntil = 0;     // the time up to which the output holds sound or silence
  pa_usec_t orphanedAt = 0;
  pa_time_event* watch = nullptr;
  pa_time_event* filler = nullptr;  // armed while a switch is under way
  std::vector<std::byte> silence;
  std::span<const std::byte> held;  // the round's fragment, peeked and not yet dropped
  std::vector<std::byte> fragment;  // the pieces of one fragment, gathered
  AudioBuffer buffer;               // the buffer handed to the sink, reused
  size_t frameBytes = kFrameBytes;  // of the recorded stream's format

  Fault fault() const {
    return pa_context_errno(context) == PA_ERR_ACCESS ? Fault::accessRefused : Fault::other;
  }
  bool contextFailed() const { return failed(pa_context_get_state(context)); }

  // Runs the loop until `done` holds or the connection is lost.
  template <class Done>
  bool waitFor(Done done) {
    while (!done()) {
      if (contextFailed()) return false;
      loop.iterate();
    }
    return !contextFailed();
  }

  void lost() {
    if (running) sink->stopped(fault());
  }
  void stopped() { sink->stopped(Fault::other); }

  // What the server delivered in one round of the loop is one fragment, one buffer for the sink,
  // handed on by flush() once the round is over. A fragment that is one piece is held where
  // libpulse put it (peeked, not yet dropped) and handed on from there; libpulse may also hand a
  // fragment over in pieces (the server's memory blocks, each announced by a read callback of its
  // own), which are gathered into our own memory. Holes in the record (no data) are dropped.
  // `readable` is all the stream holds, the held piece included.
  void read(size_t readable) {
    if (!held.empty()) {
      readable -= std::min(held.size(), readable);
      gather(held);
      held = {};
      pa_stream_drop(stream);
    }
    while (readable > 0) {
      const void* data = nullptr;
      size_t bytes = 0;
      if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) return;
      readable -= std::min(bytes, readable);
      if (data != nullptr) {
        const std::span<const std::byte> piece(static_cast<const std::byte*>(data), bytes);
        if (readable == 0 && fragment.empty()) {
          held = piece;  // dropped once handed on
          return;
        }
        gather(piece);
      }
      pa_stream_drop(stream);
    }
  }
  void gather(std::span<const std::byte> piece) { fragment.insert(fragment.end(), piece.begin(), piece.end()); }
  void readAll() { read(pa_stream_readable_size(stream)); }
  void flush() {
    if (!held.empty()) {
      take(held.data(), held.size());
      held = {};
      pa_stream_drop(stream);  // refused by a stream that has failed: freed with it
    } else if (!fragment.empty()) {
      take(fragment.data(), fragment.size());
      fragment.clear();
    }
  }

  void take(const void* data, size_t bytes) {
    const pa_usec_t now = pa_rtclock_now();
    if (joining) {
      joining = false;
      join(data, bytes, now);
    } else {
      sink->deliver(bufferOf(data, bytes));
    }
    lastFragment = keptUntil = now;  // holes do not count: they carry no sound
  }

  // The first fragment of a stream that took another's place: silence before it, or its start
  // cut, so that the output keeps time (see joinOffset).
  void join(const void* data, size_t bytes, pa_usec_t now) {
    const std::int64_t gap = joinOffset(now - keptUntil, static_cast<std::int64_t>(bytes / frameBytes));
    if (gap > 0) deliverSilence(static_cast<std::size_t>(gap));
    const std::size_t cut = gap < 0 ? std::min<std::size_t>(static_cast<std::size_t>(-gap) * frameBytes, bytes) : 0;
    if (cut < bytes) sink->deliver(bufferOf(static_cast<const std::byte*>(data) + cut, bytes - cut));
  }
  void deliverSilence(std::size_t frames) {
    silence.assign(frames * frameBytes, std::byte{0});
    sink->deliver(bufferOf(silence.data(), silence.size()));
  }

  // A switch is under way while no stream delivers: the recorded one is gone, or its first
  // fragment is still to come.
  bool switching() const { return stream == nullptr || joining; }
  void armFiller() {
    if (filler == nullptr) {
      filler = pa_context_rttime_new(context, pa_rtclock_now() + kFillEvery, &onFill, this);
    } else {
      pa_context_rttime_restart(context, filler, pa_rtclock_now() + kFillEvery);
    }
  }
  // Silence for the time passed in whole milliseconds, up to kFillBehind ago.
  static void onFill(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
    auto* state = static_cast<State*>(self);
    if (!state->switching()) return;
    const pa_usec_t now = pa_rtclock_now();
    if (now > state->keptUntil + kFillBehind) {
      const pa_usec_t millis = (now - kFillBehind - state->keptUntil) / PA_USEC_PER_MSEC;
      state->deliverSilence(static_cast<std::size_t>(static_cast<double>(millis) * state->buffer.format->sampleRate / 1000));
      state->keptUntil += millis * PA_USEC_PER_MSEC;
    }
    state->armFiller();
  }

  // What the recorded stream carries, asked once it runs: its format does not change while it
  // runs (it is never moved).
  void noteFormat() {
    const pa_sample_spec* sampleSpec = pa_stream_get_sample_spec(stream);
    frameBytes = pa_frame_size(sampleSpec);
    buffer.format = AudioFormat{static_cast<double>(sampleSpec->rate), sampleSpec->channels, typeOf(sampleSpec->format), true};
  }

  const AudioBuffer& bufferOf(const void* data, size_t bytes) {
    // Rounded up: a fragment that is not whole frames does not hold the frames it claims.
    buffer.frames = static_cast<std::int64_t>((bytes + frameBytes - 1) / frameBytes);
    buffer.data.assign(1, std::span<const std::byte>(static_cast<const std::byte*>(data), bytes));
    return buffer;
  }

  static void onContextState(pa_context* context, void* self) {
    if (failed(pa_context_get_state(context))) static_cast<State*>(self)->lost();
  }
  static void onStreamState(pa_stream* stream, void* self) {
    auto* state = static_cast<State*>(self);
    const pa_stream_state_t now = pa_stream_get_state(stream);
    if (now == PA_STREAM_READY && stream == state->stream) {
      state->noteFormat();  // before any fragment of it is read, in this round or later
    } else if (!failed(now)) {
      return;
    } else if (!state->running || state->contextFailed()) {
      state->lost();
    } else {
      state->streamGone();
    }
  }
  // Only the recorded stream is read: a new one waits for its place (promote()).
  static void onRead(pa_stream* s, size_t readable, void* self) {
    auto* state = static_cast<State*>(self);
    if (s == state->stream) state->read(readable);
  }

  // The recorded stream was killed while the server stays: its sink was removed (the server may
  // be naming a new default meanwhile) or the stream alone was killed. It is let go of and the
  // run waits a moment for a new default sink; without one it has stopped.
  void streamGone() {
    flush();
    drop(stream);
    stream = nullptr;
    orphaned = true;
    orphanedAt = pa_rtclock_now();
    armWatch(orphanedAt);
    armFiller();
    askDefault();
  }

  // Running: what the server says of its default sink.
  void askDefault() {
    if (next != nullptr) {
      recheck = true;
      return;
    }
    pa_operation* o = pa_context_get_server_info(context, &onDefaultNamed, this);
    if (o != nullptr) pa_operation_unref(o);
  }
  static void onDefaultNamed(pa_context* context, const pa_server_info* info, void* self) {
    auto* state = static_cast<State*>(self);
    const std::string name = info != nullptr && info->default_sink_name != nullptr ? info->default_sink_name : "";
    if (name.empty() || state->next != nullptr) return;
    if (name == state->recorded) {
      // The sink is still the default: a stream killed alone has stopped. A sink that is gone
      // leaves the name behind until the server names another, which the watch waits for.
      if (state->orphaned) {
        pa_operation* o = pa_context_get_sink_info_by_name(context, name.c_str(), &onStillThere, self);
        if (o != nullptr) pa_operation_unref(o);
      }
      return;
    }
    pa_operation* o = pa_context_get_sink_info_by_name(context, name.c_str(), &onNewDefault, self);
    if (o != nullptr) pa_operation_unref(o);
  }
  static void onStillThere(pa_context*, const pa_sink_info* info, int eol, void* self) {
    auto* state = static_cast<State*>(self);
    if (eol == 0 && info != nullptr && state->orphaned && state->next == nullptr && info->name == state->recorded) {
      state->stopped();
    }
  }
  static void onNewDefault(pa_context*, const pa_sink_info* info, int eol, void* self) {
    auto* state = static_cast<State*>(self);
    if (eol != 0 || info == nullptr || info->monitor_source_name == nullptr) return;
    if (state->next != nullptr || info->name == state->recorded) return;
    state->connectNext(info->name, info->monitor_source_name);
  }

  void connectNext(const std::string& name, const std::string& source) {
    next = connect(source.c_str(), &onNextState);
    if (next == nullptr) return;
    nextSink = name;
  }
  static void onNextState(pa_stream* stream, void* self) {
    auto* state = static_cast<State*>(self);
    const pa_stream_state_t s = pa_stream_get_state(stream);
    if (s == PA_STREAM_READY) {
      state->promote();
    } else if (failed(s)) {
      state->drop(state->next);
      state->next = nullptr;
      if (state->contextFailed()) return state->lost();
      state->askAgainIfChanged();
    }
  }

  // The new stream runs: what the old one still holds is taken, and the new one takes its place.
  void promote() {
    if (stream != nullptr) {
      readAll();
      flush();
      drop(stream);
    }
    stream = next;
    noteFormat();
    next = nullptr;
    recorded = nextSink;
    orphaned = false;
    joining = true;
    armFiller();
    pa_stream_set_state_callback(stream, &onStreamState, this);
    pa_stream_set_read_callback(stream, &onRead, this);
    askAgainIfChanged();
  }
  void askAgainIfChanged() {
    if (!recheck) return;
    recheck = false;
    askDefault();
  }

  void drop(pa_stream* s) {
    pa_stream_set_state_callback(s, nullptr, nullptr);
    pa_stream_set_read_callback(s, nullptr, nullptr);
    pa_stream_disconnect(s);
    pa_stream_unref(s);
  }

  static void onEvent(pa_context*, pa_subscription_event_type_t event, uint32_t, void* self) {
    auto* state = static_cast<State*>(self);
    if ((event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) == PA_SUBSCRIPTION_EVENT_SERVER) state->askDefault();
  }

  // A capture that has delivered nothing for a long while has stopped, and so has one whose sink
  // went away with no new default named in time. The watch is due when the first of these bounds
  // would pass; fragments do not touch it (no timer work per fragment): one that came meanwhile
  // moves the due time on when the watch runs.
  static void onWatch(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
    auto* state = static_cast<State*>(self);
    const pa_usec_t now = pa_rtclock_now();
    if (state->orphaned && state->next == nullptr && now - state->orphanedAt >= kNewDefaultBound) state->stopped();
    if (now - state->lastFragment >= kQuietBound) state->stopped();
    state->armWatch(now);
  }
  void armWatch(pa_usec_t now) {
    pa_usec_t due = lastFragment + kQuietBound;
    if (orphaned) due = std::min(due, orphanedAt + kNewDefaultBound);
    if (due <= now) due = now + kRecheckEvery;  // a stream on a new default is being connected
    if (watch == nullptr) {
      watch = pa_context_rttime_new(context, due, &onWatch, this);
    } else {
      pa_context_rttime_restart(context, watch, due);
    }
  }

  // A record stream on `source`, connected: float32 stereo at 48 kHz, about 20 ms a fragment.
  pa_stream* connect(const char* source, pa_stream_notify_cb_t onState) {
    pa_channel_map map;
    pa_channel_map_init_stereo(&map);
    pa_stream* s = pa_stream_new(context, "system audio", &kSpec, &map);
    if (s == nullptr) return nullptr;
    pa_stream_set_state_callback(s, onState, this);
    pa_stream_set_read_callback(s, &onRead, this);
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.tlength = attributes.prebuf = attributes.minreq = static_cast<std::uint32_t>(-1);
    attributes.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(kFragment, &kSpec));
    // Not moved elsewhere when its sink goes away (a stream rescued onto another source could
    // end up recording a microphone): the stream is killed instead, and the default is asked.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_record(s, source, &attributes, flags) < 0) {
      pa_stream_unref(s);
      return nullptr;
    }
    return s;
  }

  static void onServerInfo(pa_context*, const pa_server_info* info, void* self) {
    auto* state = static_cast<State*>(self);
    if (info != nullptr && info->default_sink_name != nullptr) state->defaultSink = info->default_sink_name;
    state->answered = true;
  }
  static void onSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* self) {
    auto* state = static_cast<State*>(self);
    if (eol == 0 && info != nullptr && info->monitor_source_name != nullptr) {
      state->monitor = info->monitor_source_name;
    }
    if (eol != 0) state->answered = true;  // the list has ended (eol > 0) or failed (eol < 0)
  }

  // Sends one info request and waits for its answer.
  template <class Ask>
  bool ask(Ask request) {
    answered = false;
    pa_operation* operation = request();
    if (operation == nullptr) return false;
    const bool ok = waitFor([this] { return answered; });
    pa_operation_unref(operation);
    return ok;
  }

  std::optional<Fault> start() {
    if (!waitFor([this] { return pa_context_get_state(context) == PA_CONTEXT_READY; })) return fault();

    // Changes of the default sink are heard from here on: one made during the start is asked
    // about once the stream runs.
    pa_context_set_subscribe_callback(context, &onEvent, this);
    if (!ask([this] {
          return pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SERVER,
                                      [](pa_context*, int, void* self) { static_cast<State*>(self)->answered = true; },
                                      this);
        })) {
      return fault();
    }

    // The default sink by name, then its monitor: "@DEFAULT_MONITOR@" was seen to keep recording
    // the sink that was the default before a change.
    if (!ask([this] { return pa_context_get_server_info(context, &onServerInfo, this); })) return fault();
    if (defaultSink.empty()) return Fault::other;
    if (!ask([this] {
          return pa_context_get_sink_info_by_name(context, defaultSink.c_str(), &onSinkInfo, this);
        })) {
      return fault();
    }
    if (monitor.empty()) return Fault::other;

    stream = connect(monitor.c_str(), &onStreamState);
    if (stream == nullptr) return fault();
    recorded = defaultSink;
    const bool ready = waitFor([this] {
      const pa_stream_state_t s = pa_stream_get_state(stream);
      return s == PA_STREAM_READY || failed(s);
    });
    if (!ready || pa_stream_get_state(stream) != PA_STREAM_READY) return fault();
    running = true;
    lastFragment = keptUntil = pa_rtclock_now();
    armWatch(lastFragment);
    askDefault();  // a change made while the stream was being connected
    return std::nullopt;
  }
};

PulseCapture::PulseCapture() : state_(std::make_unique<State>()) {}

// Never reached once the capture runs (the run ends with the process): the loop's thread would
// still be using what is freed here.
PulseCapture::~PulseCapture() {
  if (state_->running) return;
  if (state_->stream != nullptr) pa_stream_unref(state_->stream);
  if (state_->context != nullptr) pa_context_unref(state_->context);
}

std::optional<Fault> PulseCapture::start(CaptureSink& sink) {
  State& s = *state_;
  s.sink = &sink;
  s.loop.afterRound([&s] { s.flush(); });
  s.context = pa_context_new(s.loop.api(), "audio-tap");
  if (s.context == nullptr) return Fault::other;
  pa_context_set_state_callback(s.context, &State::onContextState, &s);
  // No autospawn: the helper starts no other process.
  if (pa_context_connect(s.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return s.fault();
  const std::optional<Fault> outcome = s.start();
  if (outcome) return outcome;
  // The loop goes on on a thread of its own; this one is the caller's again.
  try {
    std::thread([&s] {
      for (;;) s.loop.iterate();
    }).detach();
  } catch (const std::system_error&) {
    return Fault::other;  // no thread to be had: the capture cannot go on
  }
  return std::nullopt;
}

}  // namespace audiotap
