#!/usr/bin/env python3
"""Time to overlay of region-picker on Wayland (sway), seen from outside.

region-picker-wayland-latency.py PICKER MANIFEST RUNS COUNT [PAUSE]
  From the end of the manifest (standard input closed) to sway mapping COUNT overlays of the
  picker: sway maps a window when its first frame is committed, and region-picker commits each
  overlay's first frame fully painted, so the last map marks every overlay's first look handed to
  the compositor (its composition on screen comes after; on a headless sway it follows the cursor
  and cannot be read back reliably). Needs $SWAYSOCK and $WAYLAND_DISPLAY.
  PAUSE: seconds between runs (0.3, the least for the run's windows to be gone before the next).
  Prints one line per run and then "median MS min MS max MS".
"""
import json
import os
import signal
import socket
import statistics
import struct
import subprocess
import sys
import time

MAGIC = b"i3-ipc"


def ipc_message(kind, payload):
    data = payload.encode()
    return MAGIC + struct.pack("<II", len(data), kind) + data


def read_exact(sock, n):
    data = b""
    while len(data) < n:
        chunk = sock.recv(n - len(data))
        if not chunk:
            sys.exit("region-picker-wayland-latency: sway's connection ended")
        data += chunk
    return data


def read_message(sock):
    header = read_exact(sock, len(MAGIC) + 8)
    length, kind = struct.unpack("<II", header[len(MAGIC):])
    return kind, json.loads(read_exact(sock, length))


def subscribe():
    """A connection to sway's IPC socket that receives the window events from now on."""
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    sock.connect(os.environ["SWAYSOCK"])
    sock.sendall(ipc_message(2, '["window"]'))  # SUBSCRIBE
    kind, reply = read_message(sock)
    if not reply.get("success"):
        sys.exit("region-picker-wayland-latency: sway refused the subscription")
    return sock

picker, manifest_path, runs, count = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
pause = max(0.3, float(sys.argv[5])) if len(sys.argv) > 5 else 0.3
manifest = open(manifest_path, "rb").read()
times = []
for run in range(runs):
    events = subscribe()
    child = subprocess.Popen([picker, "Drag to select"], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL)
    child.stdin.write(manifest)
    child.stdin.close()
    start = time.monotonic()
    mapped = 0
    while mapped < count:
        kind, event = read_message(events)
        if event.get("change") == "new" and event.get("container", {}).get("pid") == child.pid:
            mapped += 1
    elapsed = (time.monotonic() - start) * 1000
    times.append(elapsed)
    print("run %d: %.1f ms" % (run + 1, elapsed))
    child.send_signal(signal.SIGTERM)
    child.wait()
    events.close()
    time.sleep(pause)  # the windows of the run gone before the next
print("median %.1f min %.1f max %.1f" % (statistics.median(times), min(times), max(times)))
