#!/usr/bin/python3
"""Where face-finder's time goes on the 1920x1080 images of the evaluation set: the floor under it.

Usage: floor.py --set SET_JSON --finder PATH --image-read PATH --kernels PATH [--runs N]
                [--pause S] [--every K]

Per image, medians of N runs each:
- total: face-finder end to end (process start to exit);
- start-up: face-finder with no argument (the process, its libraries, no detector, no image);
- decode: the image's decoding alone (bench's image-read tool, same decoders as the program);
- network: the time oneDNN reports for running its primitives (ONEDNN_VERBOSE exec lines), and
  apart from it the time to build them (create lines), taken from face-finder-kernels (the same
  detector code over the same image, with the program's OpenMP settings): face-finder itself clears
  oneDNN's variables, so that its standard output is its answer alone;
- rest: what remains (loading the detector module and oneDNN, checking digests, preparing the
  network's input, the content mask, decoding the network's output, merging).
Prints one line per image and the medians over all; run it on an idle machine, or report the
load beside it (printed before and after). --pause S leaves S seconds before every command, as a
user's runs are spaced (the decode is then timed once per run, in a process of its own); --every K
takes every K-th image only.
"""
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time


def parse(argv):
    options = {"runs": "5", "pause": "0", "every": "1"}
    for i in range(0, len(argv), 2):
        if argv[i] not in ("--set", "--finder", "--image-read", "--kernels", "--runs", "--pause",
                           "--every") or i + 1 >= len(argv):
            sys.exit(__doc__)
        options[argv[i][2:]] = argv[i + 1]
    for key in ("set", "finder", "image-read", "kernels"):
        if key not in options:
            sys.exit(__doc__)
    return options


PAUSE = 0.0


def timed(command, env=None):
    if PAUSE:
        time.sleep(PAUSE)
    start = time.perf_counter()
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env,
                          check=False)
    return time.perf_counter() - start, done.stdout.decode(errors="replace")


def network_ms(verbose):
    run = create = 0.0
    for line in verbose.splitlines():
        fields = line.split(",")
        if len(fields) < 3 or not fields[0].endswith("_verbose"):
            continue
        try:
            ms = float(fields[-1])
        except ValueError:
            continue
        if fields[1] == "exec":
            run += ms
        elif fields[1].startswith("create"):
            create += ms
    return run, create


def main():
    o = parse(sys.argv[1:])
    global PAUSE
    runs = int(o["runs"])
    PAUSE = float(o["pause"])
    entries = [e for e in json.load(open(o["set"]))
               if (e["width"], e["height"]) == (1920, 1080)][::int(o["every"])]
    print("load average before: " + open("/proc/loadavg").read().strip())
    print("%-34s %8s %8s %8s %8s %8s %8s" % ("image (ms, medians)", "total", "start-up", "decode",
                                               "network", "build", "rest"))
    rows = []
    with tempfile.TemporaryDirectory() as folder:
        for e in entries:
            one = os.path.join(folder, "one")
            os.makedirs(one, exist_ok=True)
            for f in os.listdir(one):
                os.unlink(os.path.join(one, f))
            os.symlink(os.path.abspath(e["path"]), os.path.join(one, os.path.basename(e["path"])))
            totals, starts, nets, builds = [], [], [], []
            env = dict(os.environ, ONEDNN_VERBOSE="2", OMP_NUM_THREADS="2",
                       OMP_WAIT_POLICY="passive")
            for _ in range(runs):
                totals.append(timed([o["finder"], e["path"]])[0] * 1000)
                starts.append(timed([o["finder"]])[0] * 1000)
                net, build = network_ms(timed([o["kernels"], e["path"]], env)[1])
                nets.append(net)
                builds.append(build)
            decodes = []
            for _ in range(runs if PAUSE else 1):
                out = timed([o["image-read"], "--runs", "1" if PAUSE else str(runs), one])[1]
                decodes.append(float(next(line for line in out.splitlines()
                                          if line.startswith("total")).split()[3]))
            decode = statistics.median(decodes)
            row = [statistics.median(totals), statistics.median(starts), decode,
                   statistics.median(nets), statistics.median(builds)]
            row.append(row[0] - sum(row[1:]))
            rows.append(row)
            print("%-34s %8.1f %8.1f %8.1f %8.1f %8.1f %8.1f" % ((e["name"][:34],) + tuple(row)))
    if rows:
        medians = [statistics.median(r[i] for r in rows) for i in range(6)]
        print("%-34s %8.1f %8.1f %8.1f %8.1f %8.1f %8.1f" % (("median of images",) + tuple(medians)))
    print("load average after: " + open("/proc/loadavg").read().strip())


if __name__ == "__main__":
    main()
