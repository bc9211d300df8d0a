#!/usr/bin/env bash
# region-picker's time to overlay on two 2880x1800 monitors, side by side: on Wayland (headless sway,
# both outputs at scale 2, so 1440x900 points each, images of 2880x1800 shown pixel for pixel) and
# on X11 (Xvfb, two 2880x1800 monitors, the X11 benchmark's own tool), the same two screenshots.
# With --old, another build's region-picker is run too, alternated with this one round by round on
# the same sway and Xvfb (each round: both builds, each on Wayland and then on X11, the builds'
# order swapped from round to round), for the ratios of the two under the same load.
# --pause S leaves S seconds between runs (by default 0.3 s on Wayland, none on X11): memory a
# run gave back is then no longer the next run's at once, as it is for a user's single run.
# It reports, with the load average before each; the exit status is non-zero only when a
# measurement fails.
# Usage: bench/region-picker-wayland-bench.sh --picker PATH --latency PATH --images A.png B.png --work DIR [--runs N] [--pause S] [--old PATH [--rounds N]]
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
picker="" latency="" image_a="" image_b="" work="" runs=10 old="" rounds=3 pause=""
while [ $# -gt 0 ]; do
  case $1 in
    --picker) picker=$2; shift 2 ;;
    --latency) latency=$2; shift 2 ;;
    --images) image_a=$2; image_b=$3; shift 3 ;;
    --work) work=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --old) old=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --pause) pause=$2; shift 2 ;;
    *) bench_usage ;;
  esac
done
need_program region-picker "$picker"
[ -z "$old" ] || need_program "the other region-picker" "$old"
[ -f "$image_a" ] && [ -f "$image_b" ] || { echo "bench: two screenshots needed (--images)" >&2; exit 2; }
mkdir -p "$work"

SOURCE_DIR="$BENCH_DIR/.."
bench_harness "$(dirname "$picker")"
source "$BENCH_DIR/../tests/harness/wayland.sh"

start_wayland() {
  start_sway 2
  swaycmd output HEADLESS-1 mode 2880x1800 position 0 0 scale 2
  swaycmd output HEADLESS-2 mode 2880x1800 position 1440 0 scale 2
  picker_manifest "$work/wayland.json" "$(output_id HEADLESS-1)=$image_a" "$(output_id HEADLESS-2)=$image_b"
}
start_x11() {
  desktop 5760x1800 A=2880x1800+0+0 B=2880x1800+2880+0
  picker_manifest "$work/x11.json" "$(monitor_id A)=$image_a" "$(monitor_id B)=$image_b"
}
# The median of a build's runs: on Wayland to both first frames committed, on X11 to the pixels.
wayland_median() { python3 "$BENCH_DIR/region-picker-wayland-latency.py" "$1" "$work/wayland.json" "$runs" 2 ${pause:+"$pause"} | tail -n 1; }
x11_median() { env -u WAYLAND_DISPLAY "$latency" "$1" "$work/x11.json" "$runs" ${pause:+"$pause"} | tail -n 1; }

if [ -z "$old" ]; then
  echo "== Wayland: two outputs of 2880x1800 at scale 2 (load average: $(load_average))"
  start_wayland
  wayland_median "$picker" | sed 's/^/time to overlay (both first frames committed): /'
  kill "$SWAY_PID"
  wait "$SWAY_PID" 2>/dev/null || true
  unset WAYLAND_DISPLAY SWAYSOCK

  if [ -x "$latency" ]; then
    echo "== X11: two monitors of 2880x1800 (load average: $(load_average))"
    start_x11
    x11_median "$picker" | sed 's/^/time to overlay (pixels on screen): /'
  fi
  exit 0
fi

need_program region-picker-latency "$latency"
start_wayland
start_x11
echo "== this build ($picker) and the other ($old), $runs runs each${pause:+, $pause s apart}, medians in ms"
echo "round build wayland x11 wayland/x11 load worst-wayland worst-x11"
results="$work/alternated.txt"
: >"$results"
for round in $(seq "$rounds"); do
  builds=("new $picker" "old $old")
  [ $((round % 2)) = 1 ] || builds=("old $old" "new $picker")
  for build in "${builds[@]}"; do
    name=${build%% *} program=${build#* }
    load=$(load_average | cut -d' ' -f1)
    w=$(wayland_median "$program")  # "median MS min MS max MS"
    x=$(x11_median "$program")      # "median MS ms min MS ms max MS ms"
    read -r w w_max <<<"$(awk '{ print $2, $6 }' <<<"$w")"
    read -r x x_max <<<"$(awk '{ print $2, $8 }' <<<"$x")"
    echo "$round $name $w $x $(awk -v w="$w" -v x="$x" 'BEGIN { printf "%.2f", w / x }') $load $w_max $x_max" |
      tee -a "$results"
  done
done
# The medians of the rounds' medians and the worst runs, per build, and the new build's Wayland
# figure against the old one's.
python3 - "$results" <<'PY'
import statistics, sys
rows = [line.split() for line in open(sys.argv[1])]
med = {}
for build in ("new", "old"):
    w = [float(r[2]) for r in rows if r[1] == build]
    x = [float(r[3]) for r in rows if r[1] == build]
    med[build] = (statistics.median(w), statistics.median(x))
    worst = (max(float(r[6]) for r in rows if r[1] == build), max(float(r[7]) for r in rows if r[1] == build))
    print("%s: Wayland %.1f ms, X11 %.1f ms (medians of %d rounds), Wayland/X11 %.2fx; worst runs %.1f, %.1f ms"
          % (build, med[build][0], med[build][1], len(w), med[build][0] / med[build][1], worst[0], worst[1]))
print("Wayland, new/old: %.2fx" % (med["new"][0] / med["old"][0]))
PY
