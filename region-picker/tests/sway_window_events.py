#!/usr/bin/env python3
"""Sway's window events, one line each, until killed.

sway_window_events.py FILE   writes "subscribed" to FILE once sway has taken the subscription,
  then one line "CHANGE PID" per window event (through $SWAYSOCK), each flushed at once.
"""
import json
import os
import socket
import struct
import sys

MAGIC = b"i3-ipc"


def read_exact(sock, n):
    data = b""
    while len(data) < n:
        chunk = sock.recv(n - len(data))
        if not chunk:
            sys.exit(0)
        data += chunk
    return data


def read_message(sock):
    length, _ = struct.unpack("<II", read_exact(sock, len(MAGIC) + 8)[len(MAGIC):])
    return json.loads(read_exact(sock, length))


sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
sock.connect(os.environ["SWAYSOCK"])
payload = b'["window"]'
sock.sendall(MAGIC + struct.pack("<II", len(payload), 2) + payload)  # SUBSCRIBE
with open(sys.argv[1], "w") as out:
    if not read_message(sock).get("success"):
        sys.exit("sway_window_events: sway refused the subscription")
    print("subscribed", file=out, flush=True)
    while True:
        event = read_message(sock)
        print(event.get("change"), event.get("container", {}).get("pid"), file=out, flush=True)
