#!/usr/bin/env bash
# audio-tap against PipeWire's pulse server, as most current desktops run it: the played tone
# arrives whole and the same as parec records it beside it, end of input ends the run, and a
# server that dies ends it with "ERROR stopped".
source "$HARNESS"
source "$(dirname "$0")/lib.sh"
start_xvfb one
start_pipewire || { echo "FAIL PipeWire could not be started"; exit 1; }
make_tone "$TEST_TMP/tone.wav" 440 1000 1.5

start_tap
expect_eq "PipeWire: READY" "$(cat "$ERR")" "READY"
# Spawned: a recorder started with a plain & would hold audio-tap's input open.
spawn parec -d sysaudio.monitor --format=float32le --rate=48000 --channels=2 --latency-msec=20 --raw \
  >"$TEST_TMP/parec.raw"
PAREC_PID=$SPAWNED_PID
wait_for grown_past "$TEST_TMP/parec.raw" 1
play_and_catch "$TEST_TMP/tone.wav"
wait_for grown_past "$TEST_TMP/parec.raw" $(( $(size_of "$TEST_TMP/parec.raw") + BYTES_PER_SECOND / 10 ))
stop_helper
kill "$PAREC_PID"
wait "$PAREC_PID" 2>/dev/null
expect_eq "PipeWire: status 0 at end of input" "$RC" 0
expect_eq "PipeWire: whole frames" $(( $(size_of "$OUT") % 8 )) 0
# The playback side under PipeWire may glitch on a loaded machine (both captures then hold the same
# glitch); the tone check says what it saw, the comparison with parec is what must hold.
python3 "$TONE_CHECK" "$OUT" 440 1000 1.5 || echo "     (the tone as played was not clean; see the comparison)"
check "PipeWire: the same tone frames as parec, each channel its own frequency" \
  python3 "$(dirname "$0")/same_audio.py" "$OUT" "$TEST_TMP/parec.raw" 1.5 440 1000

start_tap
wait_for grown_past "$OUT" 1
kill -KILL "$PIPEWIRE_PULSE_PID"
wait "$PIPEWIRE_PULSE_PID" 2>/dev/null
wait_for ended "$HELPER_PID"
stop_helper
expect_eq "PipeWire's pulse server killed: status 1" "$RC" 1
expect_eq "PipeWire's pulse server killed: READY, then ERROR stopped" "$(cat "$ERR")" "$(printf 'READY\nERROR stopped')"

finish
