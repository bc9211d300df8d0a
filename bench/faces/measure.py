#!/usr/bin/python3
"""Runs face detectors over the evaluation set and prints their quality, time and memory.

Usage: measure.py --set SET_JSON --work DIR [--runs N] [--pause S] [--only WxH]
                  --tool NAME COMMAND... [--tool NAME COMMAND...]

Each tool's COMMAND gets the image path as its last argument and must print face-finder's one line
of JSON. Every image is run N times, one tool after the other per image; the first run's output is
kept in DIR/NAME/IMAGE.json and scored (score.py). Time is end to end, from before the process is
started to its exit (start, library loading, model loading, decoding, detection); peak RSS is the
process's maximum resident set as the kernel reports it at its exit (wait4, the figure that
/usr/bin/time -f %M prints). A tool that exits with a status other than 0 or writes to standard
error is reported, and the script ends with status 1 after the table.

--pause S leaves S seconds before every run of every tool, as a user's runs are spaced (memory the
last run freed is then no longer what the next one gets: bench/README.md, face-finder); by default
the runs follow each other at once. --only WxH keeps the images of that size only (scored alone).
"""
import hashlib
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import score  # noqa: E402


def parse(argv):
    options = {"runs": 3, "pause": 0, "only": None, "tools": []}
    i = 0
    while i < len(argv):
        if argv[i] in ("--set", "--work", "--runs", "--pause", "--only"):
            options[argv[i][2:]] = argv[i + 1]
            i += 2
        elif argv[i] == "--tool":
            j = i + 2
            while j < len(argv) and argv[j] != "--tool":
                j += 1
            options["tools"].append((argv[i + 1], argv[i + 2:j]))
            i = j
        else:
            sys.exit("measure.py: unknown argument " + argv[i])
    options["runs"] = int(options["runs"])
    options["pause"] = float(options["pause"])
    return options


def run_once(command, path):
    """(output bytes, standard error bytes, exit status, seconds, peak RSS in KiB)."""
    with tempfile.TemporaryFile() as errors:
        start = time.perf_counter()
        p = subprocess.Popen(command + [path], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=errors)
        out = p.stdout.read()
        _, status, usage = os.wait4(p.pid, 0)
        seconds = time.perf_counter() - start
        p.returncode = os.waitstatus_to_exitcode(status)
        p.stdout.close()
        errors.seek(0)
        err = errors.read()
    return out, err, p.returncode, seconds, usage.ru_maxrss


def part(entry):
    """The part of the set an image belongs to, fixed by its name: about a third is held out, and
    no threshold, band or budget is chosen on it."""
    return "held-out" if hashlib.sha256(entry["name"].encode()).digest()[0] % 3 == 0 else "tuning"


def main():
    o = parse(sys.argv[1:])
    entries = json.load(open(o["set"]))
    if o["only"]:
        entries = [e for e in entries if "%dx%d" % (e["width"], e["height"]) == o["only"]]
    results = {name: {"times": {}, "rss": {}, "failures": []} for name, _ in o["tools"]}
    for name, _ in o["tools"]:
        os.makedirs(os.path.join(o["work"], name), exist_ok=True)
    for e in entries:
        for name, command in o["tools"]:
            r = results[name]
            times, rss = [], []
            for k in range(o["runs"]):
                if o["pause"]:
                    time.sleep(o["pause"])
                out, err, status, seconds, peak = run_once(command, e["path"])
                times.append(seconds)
                rss.append(peak)
                if k == 0:
                    with open(os.path.join(o["work"], name, e["name"] + ".json"), "wb") as f:
                        f.write(out)
                    if status != 0 or err:
                        r["failures"].append("%s: status %d, %d bytes on stderr" %
                                             (e["name"], status, len(err)))
            r["times"][e["name"]] = statistics.median(times)
            r["rss"][e["name"]] = max(rss)

    screen = [e["name"] for e in entries if (e["width"], e["height"]) == (1920, 1080)]
    print("%d images (%d of them 1920x1080), %d labelled faces, %d face-free images; %d runs each%s"
          % (len(entries), len(screen), sum(len(e["faces"]) for e in entries),
             sum(e["category"] in score.FACE_FREE for e in entries), o["runs"],
             ", %g s before each" % o["pause"] if o["pause"] else ""))
    print()
    print("%-12s %7s %9s %10s %10s %10s %10s %9s" % ("tool", "recall", "precision", "face-free",
          "median ms", "1080p ms", "1080p max", "peak RSS"))
    tables = []
    for name, _ in o["tools"]:
        r = results[name]
        rows, unreadable = score.tally(entries, os.path.join(o["work"], name))
        a = rows["all"]
        times = [r["times"][e["name"]] * 1000 for e in entries]
        big = [r["times"][n] * 1000 for n in screen]
        print("%-12s %7s %9s %10s %10.0f %10.0f %10.0f %6.0f MiB" % (
            name, score.fmt(a["recall"]), score.fmt(a["precision"]),
            "-" if a["face_free_share"] is None else "%.3f" % a["face_free_share"],
            statistics.median(times),
            statistics.median(big) if big else 0, max(big) if big else 0,
            max(r["rss"].values()) / 1024))
        tables.append((name, rows, unreadable))
    print()
    print("%-12s %-9s %6s %6s %7s %9s %10s" % ("tool", "part", "images", "faces", "recall",
                                              "precision", "face-free"))
    for name, _ in o["tools"]:
        for p in ("tuning", "held-out"):
            subset = [e for e in entries if part(e) == p]
            if not subset:
                continue
            a = score.tally(subset, os.path.join(o["work"], name))[0]["all"]
            print("%-12s %-9s %6d %6d %7s %9s %10s" % (
                name, p, len(subset), a["faces"], score.fmt(a["recall"]), score.fmt(a["precision"]),
                "%d/%d" % (a["face_free_clean"], a["face_free"]) if a["face_free"] else "-"))
    for name, rows, unreadable in tables:
        print()
        print(name + " by category (IoU >= 0.5):")
        order = sorted((k for k in rows if k != "all"), key=lambda k: (k in score.FACE_FREE, k))
        print("  %-9s %6s %6s %6s %7s %8s %6s %9s %10s %9s" % ("category", "images", "faces",
              "found", "recall", "reported", "false", "precision", "face-free", "median ms"))
        for k in order + ["all"]:
            c = rows[k]
            share = "%d/%d" % (c["face_free_clean"], c["face_free"]) if c["face_free"] else "-"
            ms = statistics.median(results[name]["times"][e["name"]] * 1000 for e in entries
                                   if k == "all" or e["category"] == k)
            print("  %-9s %6d %6d %6d %7s %8d %6d %9s %10s %9.0f" % (
                k, c["images"], c["faces"], c["found"], score.fmt(c["recall"]), c["reported"],
                c["false"], score.fmt(c["precision"]), share, ms))
        if unreadable:
            print("  no readable output for: " + " ".join(unreadable))
    failed = False
    for name, _ in o["tools"]:
        for f in results[name]["failures"]:
            print("%s failed on %s" % (name, f))
            failed = True
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
