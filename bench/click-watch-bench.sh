#!/usr/bin/env bash
# Runs the click-watch benchmark (press-to-line latency, idle cost, end-of-input-to-exit) on a
# private Xvfb. It reports; the exit status is non-zero only when a measurement fails.
# Usage: bench/click-watch-bench.sh --watch PATH --driver PATH [--samples N] [--idle SECONDS]
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
watch="" driver="" samples=1000 idle=5
while [ $# -gt 0 ]; do
  case $1 in
    --watch) watch=$2; shift 2 ;;
    --driver) driver=$2; shift 2 ;;
    --samples) samples=$2; shift 2 ;;
    --idle) idle=$2; shift 2 ;;
    *) sed -n '/^# Usage:/p' "${BASH_SOURCE[0]}" | sed 's/^# //' >&2; exit 2 ;;
  esac
done
[ -x "$watch" ] || { echo "bench: click-watch not found at '$watch'" >&2; exit 2; }
[ -x "$driver" ] || { echo "bench: driver not found at '$driver'" >&2; exit 2; }

BIN_DIR=$(dirname "$watch")
HARNESS_NO_CHECKS=1  # it measures; no checks to finish
source "$here/../tests/harness/lib.sh"
set -e
start_xvfb two
"$driver" "$watch" "$samples" "$idle"
