#!/usr/bin/env bash
# region-picker's time to overlay on two 2880x1800 monitors, side by side: on Wayland (headless sway,
# both outputs at scale 2, so 1440x900 points each, images of 2880x1800 shown pixel for pixel) and
# on X11 (Xvfb, two 2880x1800 monitors, the X11 benchmark's own tool), the same two screenshots.
# It reports, with the load average before each; the exit status is non-zero only when a
# measurement fails.
# Usage: bench/region-picker-wayland-bench.sh --picker PATH --latency PATH --images A.png B.png --work DIR [--runs N]
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
picker="" latency="" image_a="" image_b="" work="" runs=10
while [ $# -gt 0 ]; do
  case $1 in
    --picker) picker=$2; shift 2 ;;
    --latency) latency=$2; shift 2 ;;
    --images) image_a=$2; image_b=$3; shift 3 ;;
    --work) work=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    *) sed -n '/^# Usage:/p' "${BASH_SOURCE[0]}" | sed 's/^# //' >&2; exit 2 ;;
  esac
done
[ -x "$picker" ] || { echo "bench: region-picker not found at '$picker'" >&2; exit 2; }
[ -f "$image_a" ] && [ -f "$image_b" ] || { echo "bench: two screenshots needed (--images)" >&2; exit 2; }
mkdir -p "$work"

BIN_DIR=$(dirname "$picker")
SOURCE_DIR="$here/.."
HARNESS_NO_CHECKS=1  # it measures; no checks to finish
source "$here/../tests/harness/lib.sh"
source "$here/../tests/harness/wayland.sh"
set -e

# manifest OUT ID=IMAGE...
manifest() {
  local out=$1 entry sep=""
  shift
  {
    printf '['
    for entry in "$@"; do
      printf '%s{"id":%s,"png":"' "$sep" "${entry%%=*}"
      base64 -w0 "${entry#*=}"
      printf '"}'
      sep=","
    done
    printf ']'
  } >"$out"
}

echo "== Wayland: two outputs of 2880x1800 at scale 2 (load average: $(cut -d' ' -f1-3 /proc/loadavg))"
start_sway 2
swaycmd output HEADLESS-1 mode 2880x1800 position 0 0 scale 2
swaycmd output HEADLESS-2 mode 2880x1800 position 1440 0 scale 2
manifest "$work/wayland.json" "$(output_id HEADLESS-1)=$image_a" "$(output_id HEADLESS-2)=$image_b"
python3 "$here/region-picker-wayland-latency.py" "$picker" "$work/wayland.json" "$runs" 2 | tail -n 1 |
  sed 's/^/time to overlay (both first frames committed): /'
kill "$SWAY_PID"
wait "$SWAY_PID" 2>/dev/null || true
unset WAYLAND_DISPLAY SWAYSOCK

if [ -x "$latency" ]; then
  echo "== X11: two monitors of 2880x1800 (load average: $(cut -d' ' -f1-3 /proc/loadavg))"
  dfile="$TEST_TMP/xvfb.display"
  : >"$dfile"
  spawn Xvfb -displayfd 3 -screen 0 5760x1800x24 -nolisten tcp -noreset 3>"$dfile" >/dev/null 2>&1
  wait_for test -s "$dfile"
  export DISPLAY=":$(tr -d '\n' <"$dfile")"
  xrandr --setmonitor '*A' 2880/500x1800/300+0+0 screen >/dev/null
  xrandr --setmonitor B 2880/500x1800/300+2880+0 none >/dev/null
  manifest "$work/x11.json" "$(xlsatoms -n A | cut -f1)=$image_a" "$(xlsatoms -n B | cut -f1)=$image_b"
  "$latency" "$picker" "$work/x11.json" "$runs" | tail -n 1 | sed 's/^/time to overlay (pixels on screen): /'
fi
