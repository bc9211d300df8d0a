#!/usr/bin/env python3
"""Compares the tone in two captures of the same monitor (raw interleaved stereo float32le).

Usage: same_audio.py A B SECONDS LEFT_HZ RIGHT_HZ
From the first loud frame of each, SECONDS of frames must be equal byte for byte, and each
channel must carry its own frequency far more than the other one. Whatever the server did to the
sound on its way (a player's underrun, say), both captures must hold the same frames.
"""
import struct
import sys

from tone import goertzel as power

RATE = 48000


def frames_of(path):
    data = open(path, "rb").read()
    n = len(data) // 8
    return data[: n * 8], struct.unpack("<%df" % (2 * n), data[: n * 8])


def first_loud(values):
    for i in range(0, len(values), 2):
        if abs(values[i]) > 0.1:
            return i // 2
    return None


def main():
    a, b, seconds, left_hz, right_hz = sys.argv[1], sys.argv[2], float(sys.argv[3]), float(sys.argv[4]), float(sys.argv[5])
    (bytes_a, va), (bytes_b, vb) = frames_of(a), frames_of(b)
    fa, fb = first_loud(va), first_loud(vb)
    if fa is None or fb is None:
        print("no tone in %s" % (a if fa is None else b))
        return 1
    n = int(seconds * RATE)
    # Back to the tone's true start: its first sample is 0.
    while fa > 0 and fb > 0 and bytes_a[(fa - 1) * 8:fa * 8] == bytes_b[(fb - 1) * 8:fb * 8] and va[2 * fa - 2] != 0:
        fa, fb = fa - 1, fb - 1
    part_a, part_b = bytes_a[fa * 8:(fa + n) * 8], bytes_b[fb * 8:(fb + n) * 8]
    problems = []
    if len(part_a) != n * 8 or len(part_b) != n * 8:
        problems.append("captures end within the tone")
    elif part_a != part_b:
        first_diff = next(i for i in range(n) if part_a[i * 8:i * 8 + 8] != part_b[i * 8:i * 8 + 8])
        problems.append("frames differ from frame %d of the tone on" % first_diff)
    left, right = va[2 * fa:2 * (fa + n):2], va[2 * fa + 1:2 * (fa + n):2]
    for name, ch, own, other in (("left", left, left_hz, right_hz), ("right", right, right_hz, left_hz)):
        ratio = power(ch[:RATE // 4], own) / max(power(ch[:RATE // 4], other), 1e-30)
        print("%s: own/other power %.3g" % (name, ratio))
        if ratio < 100:
            problems.append("%s channel does not carry %.0f Hz" % (name, own))
    print("compared %d frames from frame %d (A) and %d (B)" % (n, fa, fb))
    for p in problems:
        print("MISMATCH " + p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
