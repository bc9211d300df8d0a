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
