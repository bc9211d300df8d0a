#!/usr/bin/env bash
# audio-tap against a private PulseAudio with a null sink as the default sink: the played tone
# arrives on standard output, each channel with its own frequency, whole; the byte count follows
# the time captured; the second monitor's id is accepted; input bytes change nothing; and a
# server that dies while capturing ends the run with "ERROR stopped".
source "$HARNESS"
source "$(dirname "$0")/lib.sh"
start_xvfb two
start_pulse
make_tone "$TEST_TMP/tone.wav" 440 1000 1.5

# The main display (no argument).
start_tap
expect_eq "no argument: READY" "$(cat "$ERR")" "READY"
play_and_catch "$TEST_TMP/tone.wav"
stop_helper
expect_eq "no argument: status 0 at end of input" "$RC" 0
expect_eq "no argument: only READY on standard error" "$(cat "$ERR")" "READY"
check "main display: the tone, 440 Hz left and 1000 Hz right, whole" python3 "$TONE_CHECK" "$OUT" 440 1000 1.5

# The second monitor, by the atom of its name.
RIGHT_ID=$(xlsatoms -name R | cut -f1)
start_tap "$RIGHT_ID"
expect_eq "second monitor's id ($RIGHT_ID): READY" "$(cat "$ERR")" "READY"
make_tone "$TEST_TMP/swapped.wav" 1000 440 0.5
play_and_catch "$TEST_TMP/swapped.wav"
stop_helper
expect_eq "second monitor: status 0" "$RC" 0
check "second monitor: the tone, 1000 Hz left and 440 Hz right, whole" python3 "$TONE_CHECK" "$OUT" 1000 440 0.5

# Byte count against the time captured, with a flood of bytes on standard input meanwhile. The
# audio cannot be longer than the whole run, nor shorter than the time between READY and the end
# of input, less the last fragment still on its way (20 ms; 100 ms allowed).
T_BEFORE=$(now)
start_tap
T_READY=$(now)
head -c 1000000 /dev/urandom >&"$HELPER_IN"
sleep 3
T_STOP=$(now)
expect_eq "bytes on standard input: still running" "$(ended "$HELPER_PID" || echo running)" running
stop_helper
T_AFTER=$(now)
BYTES=$(size_of "$OUT")
expect_eq "input bytes, then end of input: status 0" "$RC" 0
expect_eq "whole frames" $((BYTES % 8)) 0
check "bytes match the time captured ($BYTES bytes; $T_BEFORE $T_READY $T_STOP $T_AFTER)" \
  bytes_match_time "$BYTES" "$T_BEFORE" "$T_READY" "$T_STOP" "$T_AFTER"

# The server dies while capturing.
start_tap
wait_for grown_past "$OUT" 1
kill -KILL "$PULSE_PID"
wait "$PULSE_PID" 2>/dev/null
wait_for ended "$HELPER_PID"
stop_helper
expect_eq "server killed: status 1" "$RC" 1
expect_eq "server killed: READY, then ERROR stopped" "$(cat "$ERR")" "$(printf 'READY\nERROR stopped')"

finish
