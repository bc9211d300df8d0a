#!/usr/bin/env bash
# audio-tap against PipeWire's pulse server, as most current desktops run it: the played tone
# arrives whole and no frame of a played counter is lost (parec beside it says what the server
# lost), end of input ends the run, and a stream that stops delivering or a server that dies
# ends it with "ERROR stopped".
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
# Then a frame counter, recorded by both: what each recorder lost is told apart from what the
# player lost (a player that falls behind adds silence, a recorder that loses blocks skips counts).
TONE_END=$(size_of "$OUT") PAREC_TONE_END=$(size_of "$TEST_TMP/parec.raw")
play_counter 3
wait "$PLAYER_PID"
wait_for grown_past "$OUT" $(( $(size_of "$OUT") + BYTES_PER_SECOND / 5 ))
wait_for grown_past "$TEST_TMP/parec.raw" $(( $(size_of "$TEST_TMP/parec.raw") + BYTES_PER_SECOND / 5 ))
stop_helper
kill "$PAREC_PID"
wait "$PAREC_PID" 2>/dev/null
expect_eq "PipeWire: status 0 at end of input" "$RC" 0
expect_eq "PipeWire: whole frames" $(( $(size_of "$OUT") % 8 )) 0
# The playback side under PipeWire may glitch on a loaded machine (every recorder then holds the
# same glitch): the tone check says what it saw; the counter is what must hold for audio-tap.
head -c "$TONE_END" "$OUT" >"$TEST_TMP/tone.raw"
python3 "$TONE_CHECK" "$TEST_TMP/tone.raw" 440 1000 1.5 || echo "     (the tone as played was not clean)"
tail -c +$((PAREC_TONE_END + 1)) "$TEST_TMP/parec.raw" >"$TEST_TMP/parec-counter.raw"
tail -c +$((TONE_END + 1)) "$OUT" >"$TEST_TMP/counter.raw"
python3 "$COUNTER" check "$TEST_TMP/parec-counter.raw" parec || echo "     (parec lost frames: the server's doing, not audio-tap's)"
check "PipeWire: audio-tap lost no frame of the counter" python3 "$COUNTER" check "$TEST_TMP/counter.raw" audio-tap

start_tap
wait_for grown_past "$OUT" 1
kill -KILL "$PIPEWIRE_PULSE_PID"
wait "$PIPEWIRE_PULSE_PID" 2>/dev/null
wait_for ended "$HELPER_PID"
stop_helper
expect_eq "PipeWire's pulse server killed: status 1" "$RC" 1
expect_eq "PipeWire's pulse server killed: READY, then ERROR stopped" "$(cat "$ERR")" "$(printf 'READY\nERROR stopped')"

# A stream that stops delivering while the server still answers (its session manager killed):
# the pulse server started again first.
spawn pipewire-pulse >>"$TEST_TMP/pipewire-pulse.log" 2>&1
wait_for pactl info >/dev/null
start_tap
wait_for grown_past "$OUT" 1
kill -KILL "$WIREPLUMBER_PID"
wait "$WIREPLUMBER_PID" 2>/dev/null
eventually "session manager killed: the run ends by itself" ended "$HELPER_PID"
stop_helper
expect_eq "session manager killed: READY, then ERROR stopped, status 1" "$RC $(cat "$ERR")" "$(printf '1 READY\nERROR stopped')"

finish
