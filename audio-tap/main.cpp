// audio-tap [display-id]
// Streams the system audio on standard output as raw interleaved stereo float32 samples at
// 48000 frames per second until standard input reaches end of file. Writes "READY" once
// capturing, or one "ERROR <word>" line and ends with status 1.
//
// Threads: the main thread runs the start-up checks, then bounds the start and parks. The
// standard-input watcher has a thread of its own, so that end of file ends the run at once even
// while the start is stuck inside a library call (a sound or X server that accepts the
// connection and never answers) or a write waits on a reader that has stopped reading. The start
// task runs on its own thread; the capture's callbacks run on libpulse's loop thread, which queues
// the sample blocks for a writer thread of their own (a stalled reader never holds the capture).
// Every ending is an immediate _exit().

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <semaphore>
#include <span>
#include <thread>

#include "audio-tap/linux_pipe.hpp"
#include "audio-tap/linux_system.hpp"
#include "audio-tap/output_queue.hpp"
#include "platform/standard_streams.hpp"
#include "audio-tap/standard_streams.hpp"
#include "audio-tap/startup.hpp"

namespace {

// A start that has not finished by then never will (a server that accepted the connection and
// does not answer, an X server that hangs while the monitors are read).
constexpr std::chrono::seconds kStartBound{5};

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
  std::binary_semaphore started{0};

  audiotap::startUp(std::span<char* const>(argv + 1, argc > 1 ? argc - 1 : 0), system, lines, samples,
                    [&started](std::function<void()> task) {
                      std::thread([task = std::move(task), &started] {
                        task();
                        started.release();
                      }).detach();
                    });
  if (!started.try_acquire_for(kStartBound)) lines.fail("unavailable");
  for (;;) ::pause();
}
