#!/usr/bin/env bash
# region-picker's time to overlay on two 2880x1800 monitors, side by side: on Wayland (headless sway,
# both outputs at scale 2, so 1440x900 points each, images of 2880x1800 shown pixel for pixel) and
# on X11 (Xvfb, two 2880x1800 monitors, the X11 benchmark's own tool), the same two screenshots.
# It reports, with the load average before each; the exit status is non-zero only when a
# measurement fails.
# Usage: bench/region-picker-wayland-bench.sh --picker PATH --latency PATH --images A.png B.png --work DIR [--runs N]
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
picker="" latency="" image_a="" image_b="" work="" runs=10
while [ $# -gt 0 ]; do
  case $1 in
    --picker) picker=$2; shift 2 ;;
    --latency) latency=$2; shift 2 ;;
    --images) image_a=$2; image_b=$3; shift 3 ;;
    --work) work=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    *) bench_usage ;;
  esac
done
need_program region-picker "$picker"
[ -f "$image_a" ] && [ -f "$image_b" ] || { echo "bench: two screenshots needed (--images)" >&2; exit 2; }
mkdir -p "$work"

SOURCE_DIR="$BENCH_DIR/.."
bench_harness "$(dirname "$picker")"
source "$BENCH_DIR/../tests/harness/wayland.sh"

echo "== Wayland: two outputs of 2880x1800 at scale 2 (load average: $(load_average))"
start_sway 2
swaycmd output HEADLESS-1 mode 2880x1800 position 0 0 scale 2
swaycmd output HEADLESS-2 mode 2880x1800 position 1440 0 scale 2
picker_manifest "$work/wayland.json" "$(output_id HEADLESS-1)=$image_a" "$(output_id HEADLESS-2)=$image_b"
python3 "$BENCH_DIR/region-picker-wayland-latency.py" "$picker" "$work/wayland.json" "$runs" 2 | tail -n 1 |
  sed 's/^/time to overlay (both first frames committed): /'
kill "$SWAY_PID"
wait "$SWAY_PID" 2>/dev/null || true
unset WAYLAND_DISPLAY SWAYSOCK

if [ -x "$latency" ]; then
  echo "== X11: two monitors of 2880x1800 (load average: $(load_average))"
  desktop 5760x1800 A=2880x1800+0+0 B=2880x1800+2880+0
  picker_manifest "$work/x11.json" "$(monitor_id A)=$image_a" "$(monitor_id B)=$image_b"
  "$latency" "$picker" "$work/x11.json" "$runs" | tail -n 1 | sed 's/^/time to overlay (pixels on screen): /'
fi
