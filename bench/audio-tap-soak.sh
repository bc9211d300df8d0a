#!/usr/bin/env bash
# A soak of audio-tap beside parec on the same monitor, under PulseAudio or PipeWire, with busy
# loops beside them: a frame counter is played for the whole run, and each recorder's capture is
# checked for lost and repeated frames; the CPU time (the scheduler's, all threads) and the
# wake-ups (context switches) of each recorder are compared. Under PipeWire a native recorder
# (pw-record) of the same monitor runs beside them, and the player may be PipeWire's own (pw-cat)
# instead of pacat: a count lost by every recorder alike was never played.
# With --anchor, another build of audio-tap (main's, say) records beside, checked and measured the
# same way, so that two builds are compared in the same minutes; with --floor, audio-tap-floor runs
# beside (one wake-up and one fragment written every 20 ms, nothing else: what no recorder of
# 20 ms fragments can go below).
# Usage: bench/audio-tap-soak.sh --tap PATH [--server pulse|pipewire] [--seconds S] [--busy N]
#                                [--player pacat|pw-cat] [--player-ms MS] [--native yes|no]
#                                [--into file|pipe] [--anchor PATH] [--floor PATH]
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
tap="" server=pulse seconds=60 busy=2 player=pacat player_ms=500 native=yes into=file anchor="" floor=""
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
    --anchor) anchor=$2; shift 2 ;;
    --floor) floor=$2; shift 2 ;;
    *) sed -n '/^# Usage:/p' "${BASH_SOURCE[0]}" | sed 's/^# //' >&2; exit 2 ;;
  esac
done
[ -x "$tap" ] || { echo "bench: audio-tap not found at '$tap'" >&2; exit 2; }
[ -z "$anchor" ] || [ -x "$anchor" ] || { echo "bench: anchor not found at '$anchor'" >&2; exit 2; }
[ -z "$floor" ] || [ -x "$floor" ] || { echo "bench: audio-tap-floor not found at '$floor'" >&2; exit 2; }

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
holder_pid=""
# record_with BUILD NAME: starts that audio-tap; sets TAP_PID, TAP_OUT and TAP_IN (its input's
# descriptor, in file mode) for it.
record_with() {
  if [ "$into" = pipe ]; then
    TAP_OUT="$TEST_TMP/$2.raw"
    mkfifo "$TEST_TMP/$2.pipe"
    spawn cat "$TEST_TMP/$2.pipe" >"$TAP_OUT"
    if [ -z "$holder_pid" ]; then
      # Their input: a pipe held open by a process of its own, whose end is the end of the input.
      mkfifo "$TEST_TMP/tap.in"
      spawn bash -c 'exec sleep 1000000 >"$1"' _ "$TEST_TMP/tap.in"
      holder_pid=$SPAWNED_PID
    fi
    # Redirected inside: a command sent to the background reads /dev/null otherwise.
    spawn bash -c 'exec "$1" <"$2" >"$3" 2>"$4"' _ "$1" "$TEST_TMP/tap.in" "$TEST_TMP/$2.pipe" "$TEST_TMP/$2.err"
    TAP_PID=$SPAWNED_PID TAP_IN=""
  else
    start_helper "$1"
    wait_for test -s "$ERR"
    TAP_PID=$HELPER_PID TAP_OUT=$OUT TAP_IN=$HELPER_IN
  fi
}
record_with "$tap" tap
tap_pid=$TAP_PID tap_out=$TAP_OUT tap_in=$TAP_IN
anchor_pid=""
if [ -n "$anchor" ]; then
  record_with "$anchor" anchor
  anchor_pid=$TAP_PID anchor_out=$TAP_OUT anchor_in=$TAP_IN
fi
if [ "$into" = pipe ]; then
  mkfifo "$TEST_TMP/parec.pipe"
  spawn cat "$TEST_TMP/parec.pipe" >"$parec_out"
  parec_out="$TEST_TMP/parec.pipe"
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
floor_pid=""
if [ -n "$floor" ]; then
  if [ "$into" = pipe ]; then
    mkfifo "$TEST_TMP/floor.pipe"
    spawn cat "$TEST_TMP/floor.pipe" >"$TEST_TMP/floor.raw"
    spawn "$floor" >"$TEST_TMP/floor.pipe"
  else
    spawn "$floor" >"$TEST_TMP/floor.raw"
  fi
  floor_pid=$SPAWNED_PID
fi
wait_for grown_past "$TEST_TMP/parec.raw" 1
wait_for grown_past "$tap_out" 1
[ -z "$anchor_pid" ] || wait_for grown_past "$anchor_out" 1
sleep 1
# The recorders measured: name and process.
names=(audio-tap parec) pids=("$tap_pid" "$parec_pid")
[ -z "$anchor_pid" ] || { names+=(anchor); pids+=("$anchor_pid"); }
[ -z "$floor_pid" ] || { names+=(floor); pids+=("$floor_pid"); }
cpu_at_start=() switches_at_start=()
for pid in "${pids[@]}"; do
  cpu_at_start+=("$(cpu_ns "$pid")") switches_at_start+=("$(switches "$pid")")
done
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
used=() woken=()
for i in "${!pids[@]}"; do
  used+=("$(( $(cpu_ns "${pids[i]}") - cpu_at_start[i] ))")
  woken+=("$(( $(switches "${pids[i]}") - switches_at_start[i] ))")
done
load_end=$(cut -d' ' -f1 /proc/loadavg)
if [ "$into" = pipe ]; then
  kill "$holder_pid"
  wait "$tap_pid" || true
  [ -z "$anchor_pid" ] || wait "$anchor_pid" || true
else
  for end in tap anchor; do
    pid_var=${end}_pid in_var=${end}_in
    [ -n "${!pid_var}" ] || continue
    HELPER_PID=${!pid_var} HELPER_IN=${!in_var}
    stop_helper
  done
fi
kill "$parec_pid"
[ -z "$floor_pid" ] || kill "$floor_pid"
sleep 0.5  # the readers take the last bytes
echo "soak    $server, into ${into}s, ${seconds} s of counter played by $player at $player_ms ms, $busy busy loops beside; load average $load_start at the start, $load_end at the end"
python3 "$COUNTER" check "$tap_out" audio-tap || true
[ -z "$anchor_pid" ] || python3 "$COUNTER" check "$anchor_out" anchor || true
python3 "$COUNTER" check "$TEST_TMP/parec.raw" parec || true
if [ -n "$native_pid" ]; then
  kill -INT "$native_pid"
  wait "$native_pid" || true
  sox "$TEST_TMP/native.wav" -t raw "$TEST_TMP/native.raw"
  python3 "$COUNTER" check "$TEST_TMP/native.raw" pw-record || true
fi
python3 -c 'import sys
seconds = float(sys.argv[1])
names, used, woken = (sys.argv[2:][i::3] for i in range(3))
print("wakeups " + ", ".join("%s %.1f/s" % (n, float(w) / seconds) for n, w in zip(names, woken)) + " (context switches, all threads)")
parec = float(used[1])
print("cpu     " + ", ".join("%s %.3f s (%.2fx parec)" % (n, float(u) / 1e9, float(u) / parec if parec else float("nan"))
                             for n, u in zip(names, used)) + " in %.0f s" % seconds)' \
  "$seconds" $(for i in "${!pids[@]}"; do echo "${names[i]} ${used[i]} ${woken[i]}"; done)
