// audio-tap [display-id]
// Streams the system audio on standard output as raw interleaved stereo float32 samples at
// 48000 frames per second until standard input reaches end of file. Writes "READY" once
// capturing, or one "ERROR <word>" line and ends with status 1.
//
// Threads: the main thread runs the start-up checks, sets the start bound and parks. The
// standard-input watcher has a thread of its own, so that end of file ends the run at once even
// while the start is stuck inside a library call (a sound or X server that accepts the
// connection and never answers) or a write waits on a reader that has stopped reading. The start
// task runs on its own thread, and runs libpulse's event loop itself until the stream runs; the
// loop then goes on on a thread of its own, where the capture's callbacks run and sample blocks
// are written, or queued for a writer thread of their own when standard output would make them
// wait (a stalled reader never holds the capture).
// The start bound is an alarm whose handler ends the run on whichever thread takes it. Every
// ending goes through platform::endRun: the first one wins, and it is an immediate _exit().

#include <unistd.h>

#include <csignal>
#include <span>
#include <thread>

#include "audio-tap/linux_pipe.hpp"
#include "audio-tap/linux_system.hpp"
#include "audio-tap/output_queue.hpp"
#include "audio-tap/standard_streams.hpp"
#include "audio-tap/startup.hpp"
#include "platform/deadline.hpp"
#include "platform/standard_streams.hpp"

namespace {

// A start that has not finished by then never will (a server that accepted the connection and
// does not answer, an X server that hangs while the monitors are read).
constexpr unsigned kStartSeconds = 5;

}  // namespace

int main(int argc, char** argv) {
  platform::keepStandardStreamsOpen();
  // A reader of standard output that has gone shows up as EPIPE from write(), not as a signal.
  std::signal(SIGPIPE, SIG_IGN);

  // They live until the process ends: main() never returns.
  audiotap::StandardError lines;
  audiotap::StandardOutput output(lines);
  audiotap::OutputQueue queued(output, lines, audiotap::OutputQueue::kDefaultBound,
                              [] { return audiotap::writableWithoutWaiting(STDOUT_FILENO); });
  audiotap::SampleStream samples(lines, queued);
  audiotap::LinuxSystem system(lines);

  // "READY" calls it off (StandardError::status).
  platform::setDeadline(kStartSeconds, [] { audiotap::failWith("unavailable"); });
  audiotap::startUp(std::span<char* const>(argv + 1, argc > 1 ? argc - 1 : 0), system, lines, samples,
                    [](std::function<void()> task) { std::thread(std::move(task)).detach(); });
  for (;;) ::pause();
}
