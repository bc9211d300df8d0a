#!/usr/bin/env python3
"""Whether region-picker's overlays are up in sway: one visible full-screen view per output.

sway_views.py PID COUNT   status 0 when process PID shows at least COUNT visible full-screen views
  titled "region-picker" (sway's tree, through swaymsg and $SWAYSOCK), 1 otherwise.
"""
import json
import subprocess
import sys

pid, count = int(sys.argv[1]), int(sys.argv[2])
try:
    tree = json.loads(subprocess.run(["swaymsg", "-t", "get_tree"], capture_output=True, text=True,
                                     timeout=5).stdout)
except (ValueError, subprocess.SubprocessError):
    sys.exit(1)


def views(node):
    if node.get("pid") == pid and node.get("name") == "region-picker" and node.get("visible") \
            and node.get("fullscreen_mode") == 1:
        yield node
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        yield from views(child)


sys.exit(0 if sum(1 for _ in views(tree)) >= count else 1)
