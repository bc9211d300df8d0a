#!/usr/bin/env bash
# A soak of audio-tap beside parec on the same monitor, under PulseAudio or PipeWire, with busy
# loops beside them: a frame counter is played for the whole run, and each recorder's capture is
# checked for lost and repeated frames; the CPU time each recorder used is compared.
# Usage: bench/audio-tap-soak.sh --tap PATH [--server pulse|pipewire] [--seconds S] [--busy N]
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
tap="" server=pulse seconds=60 busy=2
while [ $# -gt 0 ]; do
  case $1 in
    --tap) tap=$2; shift 2 ;;
    --server) server=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --busy) busy=$2; shift 2 ;;
    *) sed -n '/^# Usage:/p' "${BASH_SOURCE[0]}" | sed 's/^# //' >&2; exit 2 ;;
  esac
done
[ -x "$tap" ] || { echo "bench: audio-tap not found at '$tap'" >&2; exit 2; }

BIN_DIR=$(dirname "$tap")
HARNESS_NO_CHECKS=1  # it measures; no checks to finish
source "$here/../tests/harness/lib.sh"
source "$here/../audio-tap/tests/lib.sh"
set -e
start_xvfb one
case $server in
  pulse) start_pulse ;;
  pipewire) start_pipewire ;;
  *) echo "bench: unknown server '$server'" >&2; exit 2 ;;
esac

cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

for _ in $(seq "$busy"); do spawn bash -c 'while :; do :; done'; done
# Both write into files: audio-tap writes straight from the capture as it does into a pipe with
# room; only a reader that falls behind sends blocks through its writer thread.
start_tap
spawn parec -d sysaudio.monitor --format=float32le --rate=48000 --channels=2 --latency-msec=20 --raw \
  >"$TEST_TMP/parec.raw"
parec_pid=$SPAWNED_PID
wait_for grown_past "$TEST_TMP/parec.raw" 1
sleep 1
tap_start=$(cpu_ticks "$HELPER_PID") parec_start=$(cpu_ticks "$parec_pid")
load_start=$(cut -d' ' -f1 /proc/loadavg)
play_counter "$seconds"
wait "$PLAYER_PID" || true
sleep 1
tap_used=$(( $(cpu_ticks "$HELPER_PID") - tap_start )) parec_used=$(( $(cpu_ticks "$parec_pid") - parec_start ))
load_end=$(cut -d' ' -f1 /proc/loadavg)
stop_helper
kill "$parec_pid"
tick=$(getconf CLK_TCK)
echo "soak    $server, ${seconds} s of counter, $busy busy loops beside; load average $load_start at the start, $load_end at the end"
python3 "$COUNTER" check "$OUT" audio-tap || true
python3 "$COUNTER" check "$TEST_TMP/parec.raw" parec || true
python3 -c 'import sys; t, p, hz, s = map(float, sys.argv[1:]); print("cpu     audio-tap %.3f s, parec %.3f s in %.0f s: audio-tap / parec = %.2f" % (t / hz, p / hz, s, t / p if p else float("nan")))' \
  "$tap_used" "$parec_used" "$tick" "$seconds"
