#!/usr/bin/env bash
# Runs the click-watch benchmark (press-to-line latency, idle cost, end-of-input-to-exit) on a
# private Xvfb. It reports; the exit status is non-zero only when a measurement fails.
# Usage: bench/click-watch-bench.sh --watch PATH --driver PATH [--samples N] [--idle SECONDS]
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
watch="" driver="" samples=1000 idle=5
while [ $# -gt 0 ]; do
  case $1 in
    --watch) watch=$2; shift 2 ;;
    --driver) driver=$2; shift 2 ;;
    --samples) samples=$2; shift 2 ;;
    --idle) idle=$2; shift 2 ;;
    *) bench_usage ;;
  esac
done
need_program click-watch "$watch"
need_program driver "$driver"

bench_harness "$(dirname "$watch")"
start_xvfb two
"$driver" "$watch" "$samples" "$idle"
