# audio-tap's own test helpers, on top of the shared harness.
AUDIO_TAP="$BIN_DIR/audio-tap"
TONE_CHECK="$(dirname "${BASH_SOURCE[0]}")/tone.py"
BYTES_PER_SECOND=384000  # 48000 frames of two float32 samples

has_line() { grep -qx "$2" "$1"; }
nothing_or_ready() { [ ! -s "$1" ] || printf 'READY\n' | cmp -s - "$1"; }
size_of() { stat -c %s "$1"; }
grown_past() { [ "$(size_of "$1")" -ge "$2" ]; }

# start_tap ARGS: starts audio-tap with its input held open and waits for its first line.
start_tap() {
  start_helper "$AUDIO_TAP" "$@"
  wait_for test -s "$ERR"
}

# first_line ARGS: runs audio-tap until its first line, then ends its input; sets LINE and RC.
first_line() {
  start_tap "$@"
  stop_helper
  LINE=$(head -n 1 "$ERR")
}

# A tone of SECONDS with LEFT_HZ on the left channel and RIGHT_HZ on the right, as float32 WAV.
make_tone() {
  sox -n -r 48000 -c 2 -b 32 -e floating-point "$1" synth "$4" sine "$2" sine "$3" vol 0.5
}

# Plays a WAV on the default sink and waits until its last frames have reached OUT.
play_and_catch() {
  paplay "$1"
  local after=$(( $(size_of "$OUT") + BYTES_PER_SECOND / 10 ))
  wait_for grown_past "$OUT" "$after"
}

# A sound server stand-in: listens on a unix socket and, for every connection, either holds it
# without a word ("silent") or closes it once the client has spoken ("hangup").
fake_server() {
  local socket=$1 mode=$2
  spawn python3 -c '
import socket, sys, time
s = socket.socket(socket.AF_UNIX)
s.bind(sys.argv[1]); s.listen(8)
held = []
while True:
    c, _ = s.accept()
    if sys.argv[2] == "hangup":
        c.recv(64); c.close()
    else:
        held.append(c)
' "$socket" "$mode"
  wait_for test -S "$socket"
}

# Sends one command to the server's command-line socket (module-cli-protocol-unix at
# $TEST_TMP/pulse-cli) and waits for its answer.
server_command() {
  python3 -c '
import socket, sys
s = socket.socket(socket.AF_UNIX)
s.connect(sys.argv[1])
s.sendall(sys.argv[2].encode() + b"\n")
s.shutdown(socket.SHUT_WR)
while s.recv(4096):
    pass
' "$TEST_TMP/pulse-cli" "$1"
}

COUNTER="$(dirname "${BASH_SOURCE[0]}")/counter.py"
# play_counter SECONDS [MS]: plays the frame counter of counter.py on the default sink, in the
# background, with a deep buffer (MS, 500 ms unless told) so that a loaded machine does not
# starve it; sets PLAYER_PID (the player ends by itself after SECONDS).
play_counter() {
  spawn bash -c 'python3 "$1" play "$2" | pacat --raw --format=float32le --rate=48000 --channels=2 --latency-msec="$3"' \
    _ "$COUNTER" "$1" "${2:-500}"
  PLAYER_PID=$SPAWNED_PID
}

# Seconds since boot, in hundredths, which the wall clock's steps do not move (one jumped 3.7 s
# forward in a CI run here, in the middle of a capture).
now() { since_boot; echo "$((SINCE_BOOT / 100)).$(printf %02d $((SINCE_BOOT % 100)))"; }

# bytes_match_time BYTES T0 T1 T2 T3 (readings of now()): the audio is no longer than the whole run
# (T0 to T3) and no shorter than READY (T1) to the end of input (T2), less the last fragment still
# on its way (20 ms; 100 ms allowed). The clock reads in steps of 10 ms, one allowed on each side;
# the sums are made in whole frames and hundredths, so no rounding moves a bound.
bytes_match_time() {
  python3 -c 'import sys
frames = int(sys.argv[1]) // 8
t0, t1, t2, t3 = (round(float(t) * 100) for t in sys.argv[2:])
sys.exit(not ((t2 - t1 - 10 - 1) * 480 <= frames <= (t3 - t0 + 1) * 480))' "$@"
}
