#!/usr/bin/env bash
# Runs the audio-tap benchmark (start to READY, tone-to-bytes latency and CPU per minute against
# parec) on a private PulseAudio with a null sink and a private Xvfb.
# Usage: bench/audio-tap-bench.sh --tap PATH [--tones N] [--cpu-seconds S] [--starts N] [--player-ms MS]
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
tap="" args=()
while [ $# -gt 0 ]; do
  case $1 in
    --tap) tap=$2; shift 2 ;;
    --tones|--cpu-seconds|--starts|--player-ms) args+=("$1" "$2"); shift 2 ;;
    *) sed -n '/^# Usage:/p' "${BASH_SOURCE[0]}" | sed 's/^# //' >&2; exit 2 ;;
  esac
done
[ -x "$tap" ] || { echo "bench: audio-tap not found at '$tap'" >&2; exit 2; }

BIN_DIR=$(dirname "$tap")
HARNESS_NO_CHECKS=1  # it measures; no checks to finish
source "$here/../tests/harness/lib.sh"
set -e
start_xvfb one
start_pulse
python3 "$here/audio-tap-bench.py" "$tap" "${args[@]}"
