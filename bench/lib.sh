# Shared by the benchmark scripts. Source it first, after `set -euo pipefail`:
#   source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
# It gives:
#   BENCH_DIR               this folder, as an absolute path
#   bench_usage             prints the script's "# Usage:" comment block on standard error and ends
#                           the script with status 2 (for an argument it does not take)
#   need_program NAME PATH  ends the script (status 2) unless PATH is an executable
#   need_tools TOOL...      ends the script (status 2) unless every TOOL is installed
#   bench_harness DIR       the end-to-end harness (tests/harness/lib.sh) with DIR as the folder of
#                           the built programs, for servers and helpers without checks to finish
#   load_average            the three load averages, "1.20 0.90 0.75": every wall-clock figure of
#                           this shared machine is printed beside it
# and, once the harness is in (bench_harness), for region-picker:
#   desktop WIDTHxHEIGHT MONITOR...  a private Xvfb of that size with the monitors given as
#                           NAME=WxH+X+Y (the first one the primary), replacing the previous one
#   monitor_id NAME         the id of one of its monitors
#   picker_manifest OUT ID=PNG...  the manifest of those screenshots, each for the monitor or
#                           output of that id

BENCH_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

bench_usage() {
  awk '/^# Usage:/ { on = 1 } on && (!/^#/ || /^#$/) { exit } on { sub(/^# ?/, ""); print }' "$0" >&2
  exit 2
}

need_program() {
  [ -x "$2" ] || { echo "bench: $1 not found at '$2'" >&2; exit 2; }
}

need_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "bench: $tool is not installed (scripts/setup.sh test)" >&2; exit 2; }
  done
}

# Sourced from within this function, the harness still sets its state for the whole script: it
# declares nothing local.
bench_harness() {
  BIN_DIR=$1
  HARNESS_NO_CHECKS=1  # it measures; no checks to finish
  source "$BENCH_DIR/../tests/harness/lib.sh"
  set -e
}

load_average() { cut -d' ' -f1-3 /proc/loadavg; }

desktop() {
  local size=$1 monitor name geometry first=1
  shift
  if [ -n "${XVFB_PID:-}" ]; then
    kill "$XVFB_PID"
    wait "$XVFB_PID" 2>/dev/null || true
  fi
  local dfile="$TEST_TMP/xvfb.display.$size"
  : >"$dfile"
  spawn Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset 3>"$dfile" >/dev/null 2>&1
  XVFB_PID=$SPAWNED_PID
  wait_for test -s "$dfile"
  export DISPLAY=":$(tr -d '\n' <"$dfile")"
  for monitor in "$@"; do
    name=${monitor%%=*}
    geometry=${monitor#*=}
    local w=${geometry%%x*} rest=${geometry#*x}
    local h=${rest%%+*}
    local xy=${rest#*+}
    local star=""
    [ "$first" = 1 ] && star="*"
    xrandr --setmonitor "$star$name" "$w/500x$h/300+${xy%%+*}+${xy#*+}" "$([ "$first" = 1 ] && echo screen || echo none)" >/dev/null
    first=0
  done
}

monitor_id() { xlsatoms -n "$1" | cut -f1; }

picker_manifest() {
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
