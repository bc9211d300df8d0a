#!/usr/bin/env bash
# Runs the audio-tap benchmark (start to READY, tone-to-bytes latency and CPU per minute against
# parec) on a private PulseAudio with a null sink and a private Xvfb.
# Usage: bench/audio-tap-bench.sh --tap PATH [--tones N] [--cpu-seconds S] [--starts N] [--player-ms MS]
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
tap="" args=()
while [ $# -gt 0 ]; do
  case $1 in
    --tap) tap=$2; shift 2 ;;
    --tones|--cpu-seconds|--starts|--player-ms) args+=("$1" "$2"); shift 2 ;;
    *) bench_usage ;;
  esac
done
need_program audio-tap "$tap"

bench_harness "$(dirname "$tap")"
start_xvfb one
start_pulse
python3 "$BENCH_DIR/audio-tap-bench.py" "$tap" "${args[@]}"
