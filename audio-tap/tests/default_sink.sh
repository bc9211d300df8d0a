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

# timed_capture NAME COMMAND...: audio-tap runs while COMMAND changes the sinks; it must end READY
# with status 0 and its bytes match the time it ran. Sets BYTES.
timed_capture() {
  local name=$1 t0 t1 t2 t3
  shift
  t0=$(now)
  start_tap
  t1=$(now)
  "$@"
  t2=$(now)
  stop_helper
  t3=$(now)
  BYTES=$(size_of "$OUT")
  expect_eq "$name: READY, status 0" "$RC $(cat "$ERR")" "0 READY"
  check "$name: bytes match the time captured ($BYTES bytes; $t0 $t1 $t2 $t3)" \
    bytes_match_time "$BYTES" "$t0" "$t1" "$t2" "$t3"
}

switching() {  # switching SERVER
  local server=$1 phones
  phones=$(new_sink phones)
  play_counter 30
  # Only the counter on phones, from the player's own stream (not the default sink).
  local player=$PLAYER_PID
  wait_for eval '[ -n "$(pactl list short sink-inputs)" ]'
  pactl move-sink-input "$(pactl list short sink-inputs | cut -f1 | head -n1)" phones
  switch_to sysaudio

  switch_seven_times() {
    for sink in phones sysaudio phones sysaudio phones sysaudio phones; do
      sleep 0.5
      switch_to "$sink"
    done
    sleep 1
  }
  timed_capture "$server, default switched 7 times" switch_seven_times
  expect_eq "$server, switched: whole frames" $((BYTES % 8)) 0
  # The last second is phones' monitor: the counter, with nothing lost inside it.
  tail -c $((BYTES_PER_SECOND * 8 / 10)) "$OUT" >"$TEST_TMP/last.raw"
  check "$server, switched: the new default's sound is recorded, whole" python3 "$COUNTER" check "$TEST_TMP/last.raw" audio-tap

  # The default sink removed while another is there: the server names that one, and it is
  # recorded on without a pause.
  switch_to phones
  remove_phones() {
    sleep 0.5
    pactl unload-module "$phones"
    wait_for default_is sysaudio
    sleep 1
  }
  timed_capture "$server, default sink removed, another named" remove_phones
  kill "$player" 2>/dev/null
}

start_pulse
switching PulseAudio

# The default switched to a sink that the user suspended: its monitor delivers nothing while the
# new stream runs, and the output keeps time with silence all the same.
held=$(new_sink held)
pactl suspend-sink held 1
switch_to_held() {
  wait_for grown_past "$OUT" 1
  switch_to held
  sleep 1.5
}
timed_capture "PulseAudio, switched to a suspended sink, silence keeping the time" switch_to_held
switch_to sysaudio
pactl unload-module "$held"

start_pipewire || { echo "FAIL PipeWire could not be started"; exit 1; }
switching PipeWire
# The last sink removed: PipeWire's pulse server always names a sink of its own ("auto_null",
# silent) as the default then, and that is followed like any other. (The removed default with no
# sink left at all, under PulseAudio, is in failures.sh: "ERROR stopped".)
remove_the_only_sink() {
  wait_for grown_past "$OUT" 1
  pactl unload-module "$(pactl list short modules | grep 'sink_name=sysaudio' | cut -f1)"
  wait_for default_is auto_null
  sleep 1
}
timed_capture "PipeWire, the only sink removed, the stream going on" remove_the_only_sink

finish
