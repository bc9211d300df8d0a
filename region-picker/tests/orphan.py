#!/usr/bin/env python3
"""Kills region-picker's parent while its overlays are up, and reports how the picker ends.

orphan.py PICKER MANIFEST OUT ERR [BEFORE_KILL]
  This process becomes a child subreaper, starts a parent process that starts PICKER (standard
  input from MANIFEST, output to OUT and ERR) and then only waits; once PICKER's overlays are
  mapped (on a Wayland session, with $WAYLAND_DISPLAY set: once sway shows them), the shell
  command BEFORE_KILL (if given) runs with PICKER_PID in its environment, and then the parent is
  killed. PICKER is handed to this process, which reaps it and prints
  "STATUS SECONDS": its exit status and the time from the kill to its end.
"""
import ctypes
import os
import signal
import subprocess
import sys
import time

PR_SET_CHILD_SUBREAPER = 36

picker, manifest, out, err = sys.argv[1:5]
before_kill = sys.argv[5] if len(sys.argv) > 5 else None
libc = ctypes.CDLL(None, use_errno=True)
if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
    sys.exit("orphan.py: no subreaper")

ready_read, ready_write = os.pipe()
parent = os.fork()
if parent == 0:
    os.close(ready_read)
    with open(manifest, "rb") as i, open(out, "wb") as o, open(err, "wb") as e:
        child = subprocess.Popen([picker, "hint"], stdin=i, stdout=o, stderr=e)
    os.write(ready_write, str(child.pid).encode())
    os.close(ready_write)
    while True:
        time.sleep(10)

os.close(ready_write)
picker_pid = int(os.read(ready_read, 32))
deadline = time.monotonic() + 15
while time.monotonic() < deadline:
    if os.environ.get("WAYLAND_DISPLAY"):
        views = os.path.join(os.path.dirname(os.path.abspath(__file__)), "sway_views.py")
        if subprocess.run([sys.executable, views, str(picker_pid), "2"]).returncode == 0:
            break
    else:
        windows = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(picker_pid),
                                  "--name", "^region-picker$"], capture_output=True, text=True).stdout.split()
        if len(windows) >= 2:
            break
    time.sleep(0.05)

if before_kill:
    subprocess.run(["bash", "-c", before_kill], env=dict(os.environ, PICKER_PID=str(picker_pid)), check=False)
os.kill(parent, signal.SIGKILL)
killed = time.monotonic()
os.waitpid(parent, 0)
deadline = killed + 10
while True:
    pid, status = os.waitpid(picker_pid, os.WNOHANG)
    if pid == picker_pid:
        print(os.waitstatus_to_exitcode(status), "%.2f" % (time.monotonic() - killed))
        break
    if time.monotonic() > deadline:
        os.kill(picker_pid, signal.SIGKILL)
        os.waitpid(picker_pid, 0)
        print("running", "%.2f" % (time.monotonic() - killed))
        break
    time.sleep(0.01)
