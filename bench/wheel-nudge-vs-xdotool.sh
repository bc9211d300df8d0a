#!/usr/bin/env bash
# Benchmarks one whole run of wheel-nudge (120 px down at a point: two wheel steps, the pointer put
# back) against `xdotool mousemove X Y click 4` (one step, the pointer left there) on a private Xvfb,
# with a test window at the point that receives the steps. Target: wheel-nudge is not slower
# (compared on the median of the runs).
# xdotool's click sleeps its --delay (100 ms by default) before it ends, so the same command with
# --delay 0 is measured too, as the fair figure for the work itself.
# It reports; the exit status is non-zero only when a tool fails.
#
# Usage: bench/wheel-nudge-vs-xdotool.sh --nudge PATH [--recorder PATH] [--runs N]
#   --nudge PATH     the wheel-nudge to measure
#   --recorder PATH  the x-recorder test client (default: beside wheel-nudge)
#   --runs N         timed runs of each command, after 20 warm-up runs (default: 300)
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
nudge="" recorder="" runs=300
while [ $# -gt 0 ]; do
  case $1 in
    --nudge) nudge=$2; shift 2 ;;
    --recorder) recorder=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    *) bench_usage ;;
  esac
done
need_program wheel-nudge "$nudge"
recorder=${recorder:-$(dirname "$nudge")/x-recorder}
need_program x-recorder "$recorder"
need_tools hyperfine xdotool Xvfb

bench_harness "$(dirname "$nudge")"
start_xvfb two
start_helper "$recorder" 400x400+2200+300
wait_for grep -qx ready "$OUT" || { echo "bench: x-recorder did not start" >&2; exit 1; }
xdotool mousemove 100 100

csv=$TEST_TMP/times.csv
hyperfine -N --style basic --warmup 20 --runs "$runs" --export-csv "$csv" \
  -n "wheel-nudge 2400 500 -120" "$nudge 2400 500 -120" "xdotool mousemove 2400 500 click 4" \
  "xdotool mousemove 2400 500 click --delay 0 4" >&2

# hyperfine's CSV: command,mean,stddev,median,user,system,min,max (seconds)
awk -F, 'NR > 1 { name[NR] = $1; mean[NR] = $2 * 1e3; median[NR] = $4 * 1e3; min[NR] = $7 * 1e3 }
  END {
    for (i = 2; i <= NR; ++i)
      printf "%-50s median %7.2f ms  mean %7.2f ms  min %7.2f ms\n", name[i], median[i], mean[i], min[i]
    # judged on the median: a busy machine adds outliers that swing the mean
    for (i = 3; i <= NR; ++i)
      printf "wheel-nudge / %s (median): %.2f  target <= 1.00 (not slower): %s\n", name[i], median[2] / median[i],
        median[2] <= median[i] ? "met" : "NOT met"
  }' "$csv"
