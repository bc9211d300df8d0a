#!/usr/bin/env python3
"""Checks a played tone in captured audio-tap output (raw interleaved stereo float32le, 48 kHz).

Usage: tone.py FILE LEFT_HZ RIGHT_HZ SECONDS
Finds the loud stretch, and checks that it lasts SECONDS, that each channel carries its own
frequency there and not the other's, and that no sample is missing or repeated inside it: a pure
sine obeys x[n] = 2 cos(w) x[n-1] - x[n-2], so any gap or jump shows as a large residual.
Prints what it found; exits 1 on any mismatch.
"""
import math
import struct
import sys

RATE = 48000
WINDOW = 480  # 10 ms


def goertzel(samples, freq):
    k = 2 * math.cos(2 * math.pi * freq / RATE)
    s1 = s2 = 0.0
    for x in samples:
        s1, s2 = x + k * s1 - s2, s1
    return s1 * s1 + s2 * s2 - k * s1 * s2


def main():
    path, left_hz, right_hz, seconds = sys.argv[1], float(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4])
    data = open(path, "rb").read()
    frames = len(data) // 8
    values = struct.unpack("<%df" % (frames * 2), data[: frames * 8])
    channels = [values[0::2], values[1::2]]

    loud = [n for n in range(frames // WINDOW)
            if max(abs(x) for x in channels[0][n * WINDOW:(n + 1) * WINDOW]) > 0.1]
    if not loud:
        print("no tone in %d frames" % frames)
        return 1
    # Exact edges: the first and last loud sample around the loud windows.
    first = loud[0] * WINDOW
    while first > 0 and abs(channels[0][first - 1]) > 1e-6:
        first -= 1
    while abs(channels[0][first]) < 1e-6:
        first += 1
    last = min((loud[-1] + 1) * WINDOW, frames) - 1
    while abs(channels[0][last]) < 1e-6:
        last -= 1
    duration = (last - first + 1) / RATE
    problems = []
    if abs(duration - seconds) > 0.002:
        problems.append("tone lasts %.4f s, played %.4f s" % (duration, seconds))

    for name, channel, own, other in (("left", channels[0], left_hz, right_hz),
                                      ("right", channels[1], right_hz, left_hz)):
        part = channel[first:last + 1]
        crossings = sum(1 for a, b in zip(part, part[1:]) if (a < 0) != (b < 0))
        measured = crossings / (2 * duration)
        mine, theirs = goertzel(part[:RATE // 4], own), goertzel(part[:RATE // 4], other)
        k = 2 * math.cos(2 * math.pi * own / RATE)
        residual = max(abs(part[n] - k * part[n - 1] + part[n - 2]) for n in range(2, len(part)))
        print("%s: %.1f Hz (want %.0f), own/other power %.3g, largest residual %.2g"
              % (name, measured, own, mine / max(theirs, 1e-30), residual))
        if abs(measured - own) > own * 0.01:
            problems.append("%s channel at %.1f Hz, want %.0f" % (name, measured, own))
        if mine < 1000 * theirs:
            problems.append("%s channel carries %.0f Hz too" % (name, other))
        if residual > 1e-3:
            problems.append("%s channel has a gap or a jump (residual %.3g)" % (name, residual))
    print("tone: %.4f s from frame %d; %d frames captured" % (duration, first, frames))
    for p in problems:
        print("MISMATCH " + p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
