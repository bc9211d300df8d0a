#!/usr/bin/env bash
# audio-tap follows the default sink, under PulseAudio and PipeWire: after a switch it records the
# new default's monitor, the stream stays continuous in time (bytes match the time that passed
# over several switches, and while a new sink's monitor delivers nothing), and a removed default
# sink hands over to the sink the server names next.
source "$HARNESS"
source "$(dirname "$0")/lib.sh"
start_xvfb one

new_sink() {
  pactl load-module module-null-sink "sink_name=$1" format=float32le rate=48000 channels=2 norewinds=1
}
default_is() { [ "$(pactl get-default-sink)" = "$1" ]; }
switch_to() { pactl set-default-sink "$1" && wait_for default_is "$1"; }

switching() {  # switching SERVER
  local server=$1 phones
  phones=$(new_sink phones)
  play_counter 30
  # Only the counter on phones, from the player's own stream (not the default sink).
  local player=$PLAYER_PID
  wait_for eval '[ -n "$(pactl list short sink-inputs)" ]'
  pactl move-sink-input "$(pactl list short sink-inputs | cut -f1 | head -n1)" phones
  switch_to sysaudio

  local t0 t1 t2 t3 bytes
  t0=$(now)
  start_tap
  t1=$(now)
  for sink in phones sysaudio phones sysaudio phones sysaudio phones; do
    sleep 0.5
    switch_to "$sink"
  done
  sleep 1
  t2=$(now)
  stop_helper
  t3=$(now)
  bytes=$(size_of "$OUT")
  expect_eq "$server, default switched 7 times: READY, status 0" "$RC $(cat "$ERR")" "0 READY"
  expect_eq "$server, switched: whole frames" $((bytes % 8)) 0
  check "$server, switched: bytes match the time captured ($bytes bytes; $t0 $t1 $t2 $t3)" \
    bytes_match_time "$bytes" "$t0" "$t1" "$t2" "$t3"
  # The last second is phones' monitor: the counter, with nothing lost inside it.
  tail -c $((BYTES_PER_SECOND * 8 / 10)) "$OUT" >"$TEST_TMP/last.raw"
  check "$server, switched: the new default's sound is recorded, whole" python3 "$COUNTER" check "$TEST_TMP/last.raw" audio-tap

  # The default sink removed while another is there: the server names that one, and it is
  # recorded on without a pause.
  switch_to phones
  local t0 t1 t2 t3
  t0=$(now)
  start_tap
  t1=$(now)
  sleep 0.5
  pactl unload-module "$phones"
  wait_for default_is sysaudio
  sleep 1
  t2=$(now)
  stop_helper
  t3=$(now)
  bytes=$(size_of "$OUT")
  expect_eq "$server, default sink removed, another named: READY, status 0" "$RC $(cat "$ERR")" "0 READY"
  check "$server, default sink removed: bytes match the time captured ($bytes bytes; $t0 $t1 $t2 $t3)" \
    bytes_match_time "$bytes" "$t0" "$t1" "$t2" "$t3"
  kill "$player" 2>/dev/null
}

start_pulse
switching PulseAudio

# The default switched to a sink that the user suspended: its monitor delivers nothing while the
# new stream runs, and the output keeps time with silence all the same.
held=$(new_sink held)
pactl suspend-sink held 1
t0=$(now)
start_tap
t1=$(now)
wait_for grown_past "$OUT" 1
switch_to held
sleep 1.5
t2=$(now)
stop_helper
t3=$(now)
bytes=$(size_of "$OUT")
expect_eq "PulseAudio, switched to a suspended sink: READY, status 0" "$RC $(cat "$ERR")" "0 READY"
check "PulseAudio, switched to a suspended sink: silence keeps the time ($bytes bytes; $t0 $t1 $t2 $t3)" \
  bytes_match_time "$bytes" "$t0" "$t1" "$t2" "$t3"
switch_to sysaudio
pactl unload-module "$held"

start_pipewire || { echo "FAIL PipeWire could not be started"; exit 1; }
switching PipeWire
# The last sink removed: PipeWire's pulse server always names a sink of its own ("auto_null",
# silent) as the default then, and that is followed like any other. (The removed default with no
# sink left at all, under PulseAudio, is in failures.sh: "ERROR stopped".)
t0=$(now)
start_tap
t1=$(now)
wait_for grown_past "$OUT" 1
pactl unload-module "$(pactl list short modules | grep 'sink_name=sysaudio' | cut -f1)"
wait_for default_is auto_null
sleep 1
t2=$(now)
stop_helper
t3=$(now)
bytes=$(size_of "$OUT")
expect_eq "PipeWire, the only sink removed: READY, status 0" "$RC $(cat "$ERR")" "0 READY"
check "PipeWire, the only sink removed: the stream goes on, bytes matching the time ($bytes bytes; $t0 $t1 $t2 $t3)" \
  bytes_match_time "$bytes" "$t0" "$t1" "$t2" "$t3"

finish
