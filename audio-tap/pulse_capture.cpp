#include "audio-tap/pulse_capture.hpp"

#include <pulse/pulseaudio.h>

#include <string>

namespace audiotap {

namespace {

constexpr pa_sample_spec kSpec{PA_SAMPLE_FLOAT32LE, 48000, 2};
constexpr pa_usec_t kFragment = 20 * PA_USEC_PER_MSEC;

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

// Everything below runs either in start() with the loop locked, or in libpulse's callbacks on
// the loop's thread (which hold the lock): no two of them ever run at once.
struct PulseCapture::State {
  pa_threaded_mainloop* loop = nullptr;
  pa_context* context = nullptr;
  pa_stream* stream = nullptr;
  CaptureSink* sink = nullptr;
  bool running = false;  // start() has returned with the stream running: failures are stops now
  bool answered = false;  // the info request being waited for has called back
  std::string defaultSink;
  std::string monitor;

  Fault fault() const {
    return pa_context_errno(context) == PA_ERR_ACCESS ? Fault::accessRefused : Fault::other;
  }
  bool contextFailed() const { return failed(pa_context_get_state(context)); }

  // Waits (the lock is let go meanwhile) until `done` holds or the connection is lost.
  template <class Done>
  bool waitFor(Done done) {
    while (!done()) {
      if (contextFailed()) return false;
      pa_threaded_mainloop_wait(loop);
    }
    return !contextFailed();
  }

  void lost() {
    if (running) sink->stopped(fault());
    pa_threaded_mainloop_signal(loop, 0);
  }

  // One peeked fragment is one buffer for the sink; a hole in the record (no data) is dropped.
  void read() {
    while (pa_stream_readable_size(stream) > 0) {
      const void* data = nullptr;
      size_t bytes = 0;
      if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) return;
      if (data != nullptr) sink->deliver(bufferOf(data, bytes));
      pa_stream_drop(stream);
    }
  }

  AudioBuffer bufferOf(const void* data, size_t bytes) const {
    const pa_sample_spec* format = pa_stream_get_sample_spec(stream);
    const size_t frameBytes = pa_frame_size(format);
    AudioBuffer buffer;
    // Rounded up: a fragment that is not whole frames does not hold the frames it claims.
    buffer.frames = static_cast<std::int64_t>((bytes + frameBytes - 1) / frameBytes);
    buffer.format = AudioFormat{static_cast<double>(format->rate), format->channels, typeOf(format->format), true};
    buffer.data.emplace_back(static_cast<const std::byte*>(data), bytes);
    return buffer;
  }

  static void onContextState(pa_context* context, void* self) {
    auto* state = static_cast<State*>(self);
    if (failed(pa_context_get_state(context))) {
      state->lost();
    } else {
      pa_threaded_mainloop_signal(state->loop, 0);
    }
  }
  static void onStreamState(pa_stream* stream, void* self) {
    auto* state = static_cast<State*>(self);
    if (failed(pa_stream_get_state(stream))) {
      state->lost();
    } else {
      pa_threaded_mainloop_signal(state->loop, 0);
    }
  }
  static void onRead(pa_stream*, size_t, void* self) { static_cast<State*>(self)->read(); }

  static void onServerInfo(pa_context*, const pa_server_info* info, void* self) {
    auto* state = static_cast<State*>(self);
    if (info != nullptr && info->default_sink_name != nullptr) state->defaultSink = info->default_sink_name;
    state->answered = true;
    pa_threaded_mainloop_signal(state->loop, 0);
  }
  static void onSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* self) {
    auto* state = static_cast<State*>(self);
    if (eol == 0 && info != nullptr && info->monitor_source_name != nullptr) {
      state->monitor = info->monitor_source_name;
    }
    if (eol != 0) {  // the list has ended (eol > 0) or failed (eol < 0)
      state->answered = true;
      pa_threaded_mainloop_signal(state->loop, 0);
    }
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

    pa_channel_map map;
    pa_channel_map_init_stereo(&map);
    stream = pa_stream_new(context, "system audio", &kSpec, &map);
    if (stream == nullptr) return fault();
    pa_stream_set_state_callback(stream, &onStreamState, this);
    pa_stream_set_read_callback(stream, &onRead, this);
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.tlength = attributes.prebuf = attributes.minreq = static_cast<std::uint32_t>(-1);
    attributes.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(kFragment, &kSpec));
    // Not moved elsewhere when its sink goes away (a stream rescued onto another source could
    // end up recording a microphone): the stream is killed instead, and the run stops.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_record(stream, monitor.c_str(), &attributes, flags) < 0) return fault();
    const bool ready = waitFor([this] {
      const pa_stream_state_t s = pa_stream_get_state(stream);
      return s == PA_STREAM_READY || failed(s);
    });
    if (!ready || pa_stream_get_state(stream) != PA_STREAM_READY) return fault();
    running = true;
    return std::nullopt;
  }
};

PulseCapture::PulseCapture() : state_(std::make_unique<State>()) {}

// Never reached while the capture runs: the run ends with the process.
PulseCapture::~PulseCapture() {
  if (state_->loop != nullptr) pa_threaded_mainloop_stop(state_->loop);
  if (state_->stream != nullptr) pa_stream_unref(state_->stream);
  if (state_->context != nullptr) pa_context_unref(state_->context);
  if (state_->loop != nullptr) pa_threaded_mainloop_free(state_->loop);
}

std::optional<Fault> PulseCapture::start(CaptureSink& sink) {
  State& s = *state_;
  s.sink = &sink;
  s.loop = pa_threaded_mainloop_new();
  if (s.loop == nullptr) return Fault::other;
  s.context = pa_context_new(pa_threaded_mainloop_get_api(s.loop), "audio-tap");
  if (s.context == nullptr) return Fault::other;
  pa_context_set_state_callback(s.context, &State::onContextState, &s);
  // No autospawn: the helper starts no other process.
  if (pa_context_connect(s.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return s.fault();
  if (pa_threaded_mainloop_start(s.loop) < 0) return Fault::other;
  pa_threaded_mainloop_lock(s.loop);
  const std::optional<Fault> outcome = s.start();
  pa_threaded_mainloop_unlock(s.loop);
  return outcome;
}

}  // namespace audiotap
