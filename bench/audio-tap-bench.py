#!/usr/bin/env python3
"""audio-tap against parec on the same monitor source at the same fragment size (20 ms).

Usage: audio-tap-bench.py AUDIO_TAP [--tones N] [--cpu-seconds S] [--starts N] [--player-ms MS]
Needs a private server as the harness starts it (PULSE_SERVER, default sink "sysaudio") and an X
display. Prints the figures; exits non-zero only when a measurement could not be made.

- latency: a tone is handed to a player (pacat, MS latency, 5 ms unless told) while audio-tap and parec both
  record; for each, the time from handing the tone over to the first chunk on standard output that
  holds a loud sample (|x| > 0.1). The player's own path is in both figures alike.
- CPU: audio-tap and parec each record into /dev/null, side by side; the time on a CPU of all
  their threads (from the scheduler, /proc) over S seconds once both run, scaled to a minute, and
  apart from it what each spent up to 2 s after its start.
- start: the time from starting audio-tap to its "READY" line.
"""
import array
import argparse
import math
import os
import select
import statistics
import subprocess
import sys
import time

RATE = 48000
MONITOR = "sysaudio.monitor"
PAREC = ["parec", "-d", MONITOR, "--format=float32le", "--rate=48000", "--channels=2",
         "--latency-msec=20", "--raw"]


def tone(seconds, freq=1000.0):
    frames = int(RATE * seconds)
    samples = array.array("f")
    for n in range(frames):
        x = 0.5 * math.sin(2 * math.pi * freq * n / RATE)
        samples.append(x)
        samples.append(x)
    return samples.tobytes()


class Reader:
    """Reads a capture's standard output and notes when the first loud chunk arrives."""

    def __init__(self, name, proc):
        self.name, self.proc, self.rest = name, proc, b""
        self.fd = proc.stdout.fileno()
        self.armed_at = None
        self.latencies = []

    def read(self, now):
        data = os.read(self.fd, 1 << 16)
        if not data:
            raise RuntimeError(self.name + " ended")
        data = self.rest + data
        whole = len(data) - len(data) % 4
        self.rest = data[whole:]
        if self.armed_at is None:
            return
        samples = array.array("f", data[:whole])
        if any(abs(x) > 0.1 for x in samples):
            self.latencies.append(now - self.armed_at)
            self.armed_at = None


def pump(readers, until):
    while True:
        left = until - time.monotonic()
        if left <= 0:
            return
        ready, _, _ = select.select([r.fd for r in readers], [], [], left)
        now = time.monotonic()
        for r in readers:
            if r.fd in ready:
                r.read(now)


def start_tap(path):
    proc = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    line = proc.stderr.readline()
    if line != b"READY\n":
        raise RuntimeError("audio-tap said %r" % line)
    return proc


def latency(path, tones, player_ms):
    tap = start_tap(path)
    parec = subprocess.Popen(PAREC, stdout=subprocess.PIPE)
    player = subprocess.Popen(["pacat", "--playback", "--raw", "--format=float32le", "--rate=48000",
                               "--channels=2", "--latency-msec=%d" % player_ms], stdin=subprocess.PIPE)
    readers = [Reader("audio-tap", tap), Reader("parec", parec)]
    if os.environ.get("BENCH_REFERENCE"):  # parec at 5 ms fragments: how much is the player's path
        readers.append(Reader("parec-5ms", subprocess.Popen(PAREC[:-2] + ["--latency-msec=5", "--raw"], stdout=subprocess.PIPE)))
    beep = tone(0.2)
    pump(readers, time.monotonic() + 1.0)  # everyone connected and streaming
    for _ in range(tones):
        now = time.monotonic()
        for r in readers:
            r.armed_at = now
        player.stdin.write(beep)
        player.stdin.flush()
        pump(readers, time.monotonic() + 0.6)  # the tone, its tail, and quiet again
        for r in readers:
            if r.armed_at is not None:
                raise RuntimeError(r.name + " never saw the tone")
    player.stdin.close()
    player.wait()
    tap.stdin.close()
    tap.wait()
    for r in readers[1:]:
        r.proc.kill()
        r.proc.wait()
    for r in readers:
        ms = sorted(1000 * x for x in r.latencies)
        print("latency %-9s median %6.1f ms  min %6.1f  p90 %6.1f  max %6.1f  (%d tones)"
              % (r.name, statistics.median(ms), ms[0], ms[int(0.9 * (len(ms) - 1))], ms[-1], len(ms)))
    return readers


def cpu_seconds(pid):
    """Time on a CPU of all the process's threads, in nanoseconds from the scheduler."""
    total = 0
    for task in os.listdir("/proc/%d/task" % pid):
        with open("/proc/%d/task/%s/schedstat" % (pid, task)) as f:
            total += int(f.read().split()[0])
    return total / 1e9


def cpu(path, seconds):
    null = open(os.devnull, "wb")
    tap = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=null, stderr=subprocess.PIPE)
    if tap.stderr.readline() != b"READY\n":
        raise RuntimeError("audio-tap did not start")
    parec = subprocess.Popen(PAREC, stdout=null)
    time.sleep(2)  # both past their start
    pids = {"audio-tap": tap.pid, "parec": parec.pid}
    warm = {name: cpu_seconds(pid) for name, pid in pids.items()}
    time.sleep(seconds)
    used = {name: cpu_seconds(pid) for name, pid in pids.items()}
    tap.stdin.close()
    parec.kill()
    tap.wait()
    parec.wait()
    for name in pids:
        steady = used[name] - warm[name]
        print("cpu     %-9s start %.4f s; then %.4f s in %d s = %.3f s per minute"
              % (name, warm[name], steady, seconds, steady * 60 / seconds))
    ratio = (used["audio-tap"] - warm["audio-tap"]) / (used["parec"] - warm["parec"])
    print("cpu     audio-tap / parec while capturing = %.2f" % ratio)


def starts(path, runs):
    times = []
    for _ in range(runs):
        t0 = time.monotonic()
        proc = start_tap(path)
        times.append(1000 * (time.monotonic() - t0))
        proc.stdin.close()
        proc.wait()
    times.sort()
    print("start   audio-tap to READY: median %.1f ms  min %.1f  max %.1f  (%d runs)"
          % (statistics.median(times), times[0], times[-1], runs))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("audio_tap")
    parser.add_argument("--tones", type=int, default=30)
    parser.add_argument("--cpu-seconds", type=int, default=60)
    parser.add_argument("--starts", type=int, default=20)
    parser.add_argument("--player-ms", type=int, default=5)
    args = parser.parse_args()
    starts(args.audio_tap, args.starts)
    print("player  pacat at %d ms latency" % args.player_ms)
    latency(args.audio_tap, args.tones, args.player_ms)
    cpu(args.audio_tap, args.cpu_seconds)


if __name__ == "__main__":
    sys.exit(main())
