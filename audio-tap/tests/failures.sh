#!/usr/bin/env bash
# How audio-tap fails: each failure gives its one line and status 1, within its bound; and end of
# input still ends it with status 0 while a start hangs.
source "$HARNESS"
source "$(dirname "$0")/lib.sh"
start_xvfb two
start_pulse

# Display ids that no monitor has.
for id in 1 -0 4294967295; do
  first_line "$id"
  expect_eq "display $id: ERROR display" "$(cat "$ERR")" "ERROR display"
  expect_eq "display $id: status 1" "$RC" 1
  expect_eq "display $id: nothing on standard output" "$(size_of "$OUT")" 0
done

# No X display: the displays cannot be listed.
DISPLAY= first_line
expect_eq "no X display: ERROR unavailable" "$(cat "$ERR")" "ERROR unavailable"
expect_eq "no X display: status 1" "$RC" 1

# An X server that takes the connection and never answers: the start gives up after its bound,
# and its line reaches standard error although the X library's own messages were muted then. And
# one that hangs up in the middle of the connection handshake: the displays cannot be listed.
for cut in "silent|an X server that never answers" "setup|an X server gone during the handshake"; do
  start_x_cut "${cut%%|*}"
  DISPLAY=$CUT_DISPLAY first_line
  expect_eq "${cut#*|}: ERROR unavailable" "$(cat "$ERR")" "ERROR unavailable"
  expect_eq "${cut#*|}: status 1" "$RC" 1
  expect_eq "${cut#*|}: nothing on standard output" "$(size_of "$OUT")" 0
done

# No sound server.
PULSE_SERVER="unix:$TEST_TMP/none" first_line
expect_eq "no server: ERROR unavailable" "$(cat "$ERR")" "ERROR unavailable"
expect_eq "no server: status 1" "$RC" 1

# A server that hangs up during the start.
fake_server "$TEST_TMP/hangup" hangup
PULSE_SERVER="unix:$TEST_TMP/hangup" first_line
expect_eq "server gone during the start: ERROR unavailable" "$(cat "$ERR")" "ERROR unavailable"
expect_eq "server gone during the start: status 1" "$RC" 1

# A server that accepts the connection and never answers: the start gives up after its bound...
fake_server "$TEST_TMP/silent" silent
PULSE_SERVER="unix:$TEST_TMP/silent" first_line
expect_eq "silent server: ERROR unavailable" "$(cat "$ERR")" "ERROR unavailable"
expect_eq "silent server: status 1" "$RC" 1
# ...and end of input during the hang ends it with status 0, long before that bound.
PULSE_SERVER="unix:$TEST_TMP/silent" start_helper "$AUDIO_TAP"
sleep 0.5
stop_helper
expect_eq "silent server, end of input: status 0" "$RC" 0
expect_eq "silent server, end of input: nothing written" "$(cat "$OUT" "$ERR")" ""

# The default sink removed while capturing.
start_tap
wait_for grown_past "$OUT" 1
pactl unload-module module-null-sink
wait_for ended "$HELPER_PID"
stop_helper
expect_eq "sink removed: status 1" "$RC" 1
expect_eq "sink removed: READY, then ERROR stopped" "$(cat "$ERR")" "$(printf 'READY\nERROR stopped')"

# The stream killed by the server.
pactl load-module module-cli-protocol-unix "socket=$TEST_TMP/pulse-cli" >/dev/null
pactl load-module module-null-sink sink_name=sysaudio norewinds=1 format=float32le rate=48000 channels=2 >/dev/null
pactl set-default-sink sysaudio
start_tap
wait_for grown_past "$OUT" 1
# pactl 16.1 refuses its own kill-source-output ("No valid command specified"): the server's
# command-line socket does it.
server_command "kill-source-output $(pactl list short source-outputs | cut -f1)"
wait_for ended "$HELPER_PID"
stop_helper
expect_eq "stream killed: status 1" "$RC" 1
expect_eq "stream killed: READY, then ERROR stopped" "$(cat "$ERR")" "$(printf 'READY\nERROR stopped')"

# A default sink in another format: the server converts, the stream stays float32 48000 Hz.
pactl load-module module-null-sink sink_name=cd norewinds=1 format=s16le rate=44100 channels=1 >/dev/null
pactl set-default-sink cd
start_tap
wait_for grown_past "$OUT" "$BYTES_PER_SECOND"
stop_helper
expect_eq "16-bit 44.1 kHz mono sink: READY, status 0" "$RC $(cat "$ERR")" "0 READY"

finish
