#!/usr/bin/env bash
# Runs the region-picker benchmark: time to overlay from outside, and the steps, on three private
# Xvfb desktops, and the lag of a fast drag on the one-monitor desktop. It reports, with the load
# average before each desktop; the exit status is non-zero only when a measurement fails.
# --pause S leaves S seconds between the runs of the time to overlay (none by default): memory a
# run gave back is then no longer the next run's at once, as it is for a user's single run.
# With --old, only the time to overlay is measured, on the desktops of two 2880x1800, one and four
# 1920x1080 monitors: this build and another build's region-picker alternated round by round (the
# order swapped every round), for the ratio of the two under the same load.
# Usage: bench/region-picker-bench.sh --picker PATH --latency PATH --steps PATH --drag PATH --workload DIR --work DIR [--runs N] [--pause S] [--old PATH [--rounds N]]
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
picker="" latency="" steps="" drag="" workload="" work="" runs=10 pause="" old="" rounds=3
while [ $# -gt 0 ]; do
  case $1 in
    --picker) picker=$2; shift 2 ;;
    --latency) latency=$2; shift 2 ;;
    --steps) steps=$2; shift 2 ;;
    --drag) drag=$2; shift 2 ;;
    --workload) workload=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --pause) pause=$2; shift 2 ;;
    --old) old=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    *) bench_usage ;;
  esac
done
need_program region-picker "$picker"
[ -z "$old" ] || need_program "the other region-picker" "$old"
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

overlay_median() { "$latency" "$1" "$2" "$runs" ${pause:+"$pause"} | tail -n 1; }

# alternate TITLE MANIFEST: both builds' time to overlay, round by round, and the medians of the
# rounds' medians.
alternate() {
  local results="$work/alternated.txt" round build name program load
  echo "== $1, $runs runs each${pause:+, $pause s apart}, medians in ms"
  echo "round build median min max load"
  : >"$results"
  for round in $(seq "$rounds"); do
    local -a builds=("new $picker" "old $old")
    [ $((round % 2)) = 1 ] || builds=("old $old" "new $picker")
    for build in "${builds[@]}"; do
      name=${build%% *} program=${build#* }
      load=$(load_average | cut -d' ' -f1)
      echo "$round $name $(overlay_median "$program" "$2" | awk '{ print $2, $5, $8 }') $load" | tee -a "$results"
    done
  done
  python3 - "$results" <<'PY'
import statistics, sys
rows = [line.split() for line in open(sys.argv[1])]
med = {b: statistics.median(float(r[2]) for r in rows if r[1] == b) for b in ("new", "old")}
worst = {b: max(float(r[4]) for r in rows if r[1] == b) for b in ("new", "old")}
print("new %.1f ms (worst run %.1f), old %.1f ms (worst run %.1f), new/old %.2fx"
      % (med["new"], worst["new"], med["old"], worst["old"], med["new"] / med["old"]))
PY
}

measure() {  # measure TITLE MANIFEST
  if [ -n "$old" ]; then
    alternate "$1" "$2"
    return
  fi
  echo "== $1 (load average: $(load_average))"
  overlay_median "$picker" "$2" | sed 's/^/time to overlay: /'
  "$steps" "$2" "$runs"
}

desktop 5760x1800 A=2880x1800+0+0 B=2880x1800+2880+0
manifest "$work/two.json" A="$workload/01.png" B="$workload/02.png"
measure "two monitors of 2880x1800" "$work/two.json"

# The rest of this build alone (not with --old).
if [ -z "$old" ]; then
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
fi

desktop 1920x1080 A=1920x1080+0+0
manifest "$work/one.json" A="$work/hd-01.png"
measure "one monitor of 1920x1080" "$work/one.json"
python3 "$BENCH_DIR/../region-picker/tests/manifest.py" "$(monitor_id A)=1920x1080:c89664" >"$work/solid.json"
[ -n "$old" ] || "$drag" "$picker" "$work/solid.json" "$runs" c89664 | sed 's/^/fast drag: /'

desktop 7680x1080 A=1920x1080+0+0 B=1920x1080+1920+0 C=1920x1080+3840+0 D=1920x1080+5760+0
manifest "$work/four.json" A="$work/hd-01.png" B="$work/hd-02.png" C="$work/hd-03.png" D="$work/hd-04.png"
measure "four monitors of 1920x1080" "$work/four.json"
