#!/usr/bin/env bash
# Runs the region-picker benchmark: time to overlay from outside, and the steps, on three private
# Xvfb desktops, and the lag of a fast drag on the one-monitor desktop. It reports, with the load
# average before each desktop; the exit status is non-zero only when a measurement fails.
# Usage: bench/region-picker-bench.sh --picker PATH --latency PATH --steps PATH --drag PATH --workload DIR --work DIR [--runs N]
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
picker="" latency="" steps="" drag="" workload="" work="" runs=10
while [ $# -gt 0 ]; do
  case $1 in
    --picker) picker=$2; shift 2 ;;
    --latency) latency=$2; shift 2 ;;
    --steps) steps=$2; shift 2 ;;
    --drag) drag=$2; shift 2 ;;
    --workload) workload=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    *) bench_usage ;;
  esac
done
need_program region-picker "$picker"
[ -f "$workload/00.png" ] || { echo "bench: no workload in '$workload' (bench/make-workload)" >&2; exit 2; }
mkdir -p "$work"

bench_harness "$(dirname "$picker")"

# manifest OUT NAME=IMAGE...: the manifest of the current desktop's monitors.
manifest() {
  local out=$1 entry
  shift
  local -a by_id=()
  for entry in "$@"; do
    by_id+=("$(monitor_id "${entry%%=*}")=${entry#*=}")
  done
  picker_manifest "$out" "${by_id[@]}"
}

# The screenshots: 2880x1800 from the workload (with photos), and the same made 1920x1080.
for i in 01 02 03 04; do
  [ -f "$work/hd-$i.png" ] || convert "$workload/$i.png" -resize '1920x1080!' -define png:exclude-chunks=date,time "$work/hd-$i.png"
done

measure() {  # measure TITLE MANIFEST
  echo "== $1 (load average: $(load_average))"
  "$latency" "$picker" "$2" "$runs" | tail -n 1 | sed 's/^/time to overlay: /'
  "$steps" "$2" "$runs"
}

desktop 5760x1800 A=2880x1800+0+0 B=2880x1800+2880+0
manifest "$work/two.json" A="$workload/01.png" B="$workload/02.png"
measure "two monitors of 2880x1800" "$work/two.json"

# The same screenshots shown on smaller monitors (a HiDPI capture on a 1920x1080 logical monitor),
# right after the 1:1 case; then as 16-bit PNGs, 1:1.
desktop 3840x1080 A=1920x1080+0+0 B=1920x1080+1920+0
manifest "$work/hidpi.json" A="$workload/01.png" B="$workload/02.png"
measure "two 2880x1800 screenshots on two monitors of 1920x1080" "$work/hidpi.json"
for i in 01 02; do
  [ -f "$work/deep-$i.png" ] || convert "$workload/$i.png" -depth 16 "$work/deep-$i.png"
done
desktop 5760x1800 A=2880x1800+0+0 B=2880x1800+2880+0
manifest "$work/deep.json" A="$work/deep-01.png" B="$work/deep-02.png"
measure "two 16-bit 2880x1800 screenshots on two monitors of 2880x1800" "$work/deep.json"

# Peak memory for two 16384x16384 screenshots (four flat quadrants, made by the test tool) on two
# 1920x1080 monitors: region-picker's VmHWM once its overlays are up.
desktop 3840x1080 A=1920x1080+0+0 B=1920x1080+1920+0
python3 "$BENCH_DIR/../region-picker/tests/manifest.py" "$(monitor_id A)=16384x16384:ff0000,00ff00,0000ff,ffffff" \
  "$(monitor_id B)=16384x16384:ff0000,00ff00,0000ff,ffffff" >"$work/huge.json"
echo "== two 16384x16384 screenshots on two monitors of 1920x1080 (load average: $(load_average))"
"$picker" <"$work/huge.json" >/dev/null 2>&1 &
huge_pid=$!
started=$(date +%s%N)
until [ "$(xdotool search --onlyvisible --pid "$huge_pid" --name '^region-picker$' 2>/dev/null | wc -l)" -ge 2 ]; do
  kill -0 "$huge_pid" 2>/dev/null || { echo "bench: region-picker ended without showing the huge screenshots" >&2; exit 1; }
  sleep 0.05
done
echo "overlays up after $(( ($(date +%s%N) - started) / 1000000 )) ms (polled every 50 ms)"
echo "peak memory: $(awk '/^VmHWM/ { print $2, $3 }' "/proc/$huge_pid/status")"
kill "$huge_pid"
wait "$huge_pid" 2>/dev/null || true

desktop 1920x1080 A=1920x1080+0+0
manifest "$work/one.json" A="$work/hd-01.png"
measure "one monitor of 1920x1080" "$work/one.json"
python3 "$BENCH_DIR/../region-picker/tests/manifest.py" "$(monitor_id A)=1920x1080:c89664" >"$work/solid.json"
"$drag" "$picker" "$work/solid.json" "$runs" c89664 | sed 's/^/fast drag: /'

desktop 7680x1080 A=1920x1080+0+0 B=1920x1080+1920+0 C=1920x1080+3840+0 D=1920x1080+5760+0
manifest "$work/four.json" A="$work/hd-01.png" B="$work/hd-02.png" C="$work/hd-03.png" D="$work/hd-04.png"
measure "four monitors of 1920x1080" "$work/four.json"
