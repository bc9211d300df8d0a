#!/usr/bin/env bash
# A soak of audio-tap beside parec on the same monitor, under PulseAudio or PipeWire, with busy
# loops beside them: a frame counter is played for the whole run, and each recorder's capture is
# checked for lost and repeated frames; the CPU time (the scheduler's, all threads) and the
# wake-ups (context switches) of each recorder are compared. Under PipeWire a native recorder
# (pw-record) of the same monitor runs beside them, and the player may be PipeWire's own (pw-cat)
# instead of pacat: a count lost by every recorder alike was never played.
# Usage: bench/audio-tap-soak.sh --tap PATH [--server pulse|pipewire] [--seconds S] [--busy N]
#                                [--player pacat|pw-cat] [--player-ms MS] [--native yes|no]
#                                [--into file|pipe]
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
tap="" server=pulse seconds=60 busy=2 player=pacat player_ms=500 native=yes into=file
while [ $# -gt 0 ]; do
  case $1 in
    --tap) tap=$2; shift 2 ;;
    --server) server=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --busy) busy=$2; shift 2 ;;
    --player) player=$2; shift 2 ;;
    --player-ms) player_ms=$2; shift 2 ;;
    --native) native=$2; shift 2 ;;
    --into) into=$2; shift 2 ;;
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

# Time on a CPU of all the process's threads, in nanoseconds (the scheduler's, finer than ticks).
cpu_ns() { cat /proc/"$1"/task/*/schedstat | awk '{ n += $1 } END { printf "%d\n", n }'; }
# Voluntary and involuntary context switches of all the process's threads.
switches() { cat /proc/"$1"/task/*/status | awk '/ctxt_switches/ { n += $2 } END { print n }'; }

for _ in $(seq "$busy"); do spawn bash -c 'while :; do :; done'; done
# Both write into files, or into pipes read by cat (as the application reads audio-tap): in
# both audio-tap writes straight from the capture while its output has room; only a reader that
# falls behind sends blocks through its writer thread.
parec_out="$TEST_TMP/parec.raw"
if [ "$into" = pipe ]; then
  OUT="$TEST_TMP/tap.raw"
  mkfifo "$TEST_TMP/tap.pipe" "$TEST_TMP/parec.pipe" "$TEST_TMP/tap.in"
  spawn cat "$TEST_TMP/tap.pipe" >"$OUT"
  spawn cat "$TEST_TMP/parec.pipe" >"$parec_out"
  # Its input: a pipe held open by a process of its own, whose end is the end of the input.
  spawn bash -c 'exec sleep 1000000 >"$1"' _ "$TEST_TMP/tap.in"
  holder_pid=$SPAWNED_PID
  # Redirected inside: a command sent to the background reads /dev/null otherwise.
  spawn bash -c 'exec "$1" <"$2" >"$3" 2>"$4"' _ "$AUDIO_TAP" "$TEST_TMP/tap.in" "$TEST_TMP/tap.pipe" "$TEST_TMP/tap.err"
  HELPER_PID=$SPAWNED_PID
  parec_out="$TEST_TMP/parec.pipe"
else
  start_tap
fi
spawn parec -d sysaudio.monitor --format=float32le --rate=48000 --channels=2 --latency-msec=20 --raw \
  >"$parec_out"
parec_pid=$SPAWNED_PID
native_pid=""
if [ "$server" = pipewire ] && [ "$native" = yes ]; then
  spawn pw-record --target sysaudio -P stream.capture.sink=true --format f32 --rate 48000 --channels 2 \
    --latency 20ms "$TEST_TMP/native.wav"
  native_pid=$SPAWNED_PID
fi
wait_for grown_past "$TEST_TMP/parec.raw" 1
wait_for grown_past "$OUT" 1
sleep 1
tap_start=$(cpu_ns "$HELPER_PID") parec_start=$(cpu_ns "$parec_pid")
tap_switches=$(switches "$HELPER_PID") parec_switches=$(switches "$parec_pid")
load_start=$(cut -d' ' -f1 /proc/loadavg)
case $player in
  pacat) play_counter "$seconds" "$player_ms" ;;
  pw-cat)
    # pw-cat reads files only: the counter is made first.
    python3 "$COUNTER" play "$seconds" | sox -t raw -r 48000 -c 2 -b 32 -e floating-point - "$TEST_TMP/counter.wav"
    spawn pw-cat --playback --target sysaudio --latency "${player_ms}ms" "$TEST_TMP/counter.wav"
    PLAYER_PID=$SPAWNED_PID ;;
  *) echo "bench: unknown player '$player'" >&2; exit 2 ;;
esac
wait "$PLAYER_PID" || true
sleep 1
tap_used=$(( $(cpu_ns "$HELPER_PID") - tap_start )) parec_used=$(( $(cpu_ns "$parec_pid") - parec_start ))
tap_switches=$(( $(switches "$HELPER_PID") - tap_switches )) parec_switches=$(( $(switches "$parec_pid") - parec_switches ))
load_end=$(cut -d' ' -f1 /proc/loadavg)
if [ "$into" = pipe ]; then
  kill "$holder_pid"
  wait "$HELPER_PID" || true
else
  stop_helper
fi
kill "$parec_pid"
sleep 0.5  # the readers take the last bytes
echo "soak    $server, into ${into}s, ${seconds} s of counter played by $player at $player_ms ms, $busy busy loops beside; load average $load_start at the start, $load_end at the end"
python3 "$COUNTER" check "$OUT" audio-tap || true
python3 "$COUNTER" check "$TEST_TMP/parec.raw" parec || true
if [ -n "$native_pid" ]; then
  kill -INT "$native_pid"
  wait "$native_pid" || true
  sox "$TEST_TMP/native.wav" -t raw "$TEST_TMP/native.raw"
  python3 "$COUNTER" check "$TEST_TMP/native.raw" pw-record || true
fi
python3 -c 'import sys; t, p, s = map(float, sys.argv[1:]); print("wakeups audio-tap %.1f/s, parec %.1f/s (context switches, all threads)" % (t / s, p / s))' \
  "$tap_switches" "$parec_switches" "$seconds"
python3 -c 'import sys; t, p, s = map(float, sys.argv[1:]); print("cpu     audio-tap %.3f s, parec %.3f s in %.0f s: audio-tap / parec = %.2f" % (t / 1e9, p / 1e9, s, t / p if p else float("nan")))' \
  "$tap_used" "$parec_used" "$seconds"
