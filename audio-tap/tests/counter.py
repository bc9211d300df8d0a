#!/usr/bin/env python3
"""A frame counter carried in the played samples, to count what a recorder lost or repeated.

Usage:
  counter.py play SECONDS       raw stereo float32le at 48000 Hz on standard output: frame k (from 1)
                                holds the low 15 bits of k on the left, the next 15 on the right,
                                each as a multiple of 2^-16 (exact in float32, at most 0.5)
  counter.py check FILE [NAME]  reads a capture of it; prints what was lost and repeated; status 1
                                when any frame of the counter was lost or repeated

Silent frames (the player's underruns, the time before and after the counter) are not counted:
a player that falls behind adds silence between two counts (and the server may skip what then
comes late: a jump right after silence is the player's), a recorder that loses blocks makes the
count jump without silence, one that repeats them makes it go back.
"""
import array
import sys

RATE = 48000
STEP = 1.0 / 65536
LOW = 1 << 15


def play(seconds):
    out = sys.stdout.buffer
    total = int(seconds * RATE)  # frames 1 to total
    left = array.array("f", [j * STEP for j in range(LOW)])
    period = array.array("f", bytes(8 * LOW))
    period[0::2] = left
    for p in range(total // LOW + 1):
        period[1::2] = array.array("f", [p * STEP]) * LOW
        chunk = period
        if sys.byteorder != "little":
            chunk = array.array("f", period)
            chunk.byteswap()
        data = chunk.tobytes()
        first, last = p * LOW, min((p + 1) * LOW, total + 1)  # k in [first, last)
        data = data[(max(first, 1) - first) * 8:(last - first) * 8]
        try:
            out.write(data)
            out.flush()
        except BrokenPipeError:
            return 0
    return 0


def counts(path):
    data = open(path, "rb").read()
    values = array.array("f")
    values.frombytes(data[: len(data) // 8 * 8])
    if sys.byteorder != "little":
        values.byteswap()
    left, right = values[0::2], values[1::2]
    for l, r in zip(left, right):
        if l == 0.0 and r == 0.0:
            yield None
        else:
            yield round(l * 65536) + round(r * 65536) * LOW


def check(path, name):
    frames = counted = lost = gaps = repeated = silences = skipped = 0
    where = []  # the counts at which frames were lost or repeated, so that captures can be compared
    previous = None
    silent = again = False
    for k in counts(path):
        frames += 1
        if k is None:
            silent = True
            continue
        counted += 1
        if previous is not None:
            silences += silent
            if k > previous + 1 and silent:
                # The player fell behind: the server played silence and then skipped what came
                # late. Every recorder of the sink holds the same.
                skipped += k - previous - 1
            elif k > previous + 1:
                lost += k - previous - 1
                gaps += 1
                where.append("%d lost %d" % (previous + 1, k - previous - 1))
            elif k <= previous:
                if not again:
                    where.append("%d again" % k)
                again = True
                repeated += 1
                continue
        previous = k
        silent = again = False
    print("%s: %d frames, %d of the counter; lost %d frames in %d gaps, repeated %d;"
          " the player's underruns: %d, after which %d frames were skipped"
          % (name, frames, counted, lost, gaps, repeated, silences, skipped))
    if where:
        shown = where[:20] + (["..."] if len(where) > 20 else [])
        print("%s: at counts %s" % (name, ", ".join(shown)))
    if counted == 0:
        print("%s: no counter in the capture" % name)
        return 1
    return 1 if lost or repeated else 0


def main():
    if len(sys.argv) >= 3 and sys.argv[1] == "play":
        return play(float(sys.argv[2]))
    if len(sys.argv) >= 3 and sys.argv[1] == "check":
        return check(sys.argv[2], sys.argv[3] if len(sys.argv) > 3 else sys.argv[2])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
