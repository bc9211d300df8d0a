#!/usr/bin/env bash
# audio-tap and its standard streams: input at its end from the start, closed streams, a reader
# of standard output that stalls for a long time (nothing lost), and one that then goes away.
source "$HARNESS"
source "$(dirname "$0")/lib.sh"
start_xvfb one
start_pulse

# Input already at end of file: status 0, before or after READY.
for run in 1 2 3; do
  run_helper "$AUDIO_TAP"
  expect_eq "input at end of file ($run): status 0" "$RC" 0
  check "input at end of file ($run): nothing or READY on standard error" \
    nothing_or_ready "$ERR"
done

# Standard streams closed by the parent (a watchdog makes a hang fail instead of blocking).
timeout 10 "$AUDIO_TAP" <&- >"$TEST_TMP/closed-in.out" 2>&1
expect_eq "standard input closed: status 0" "$?" 0
(sleep 1) | timeout 10 "$AUDIO_TAP" >&- 2>&-
expect_eq "standard output and error closed: status 0 (they are /dev/null meanwhile)" "${PIPESTATUS[1]}" 0

# A reader that stops reading: the pipe fills (64 KiB is 0.17 s of samples), the capture waits
# in its write, and end of input still ends the run at once with status 0.
mkfifo "$TEST_TMP/in" "$TEST_TMP/out"
"$AUDIO_TAP" <"$TEST_TMP/in" >"$TEST_TMP/out" 2>"$TEST_TMP/err" &
PID=$!
exec {IN}>"$TEST_TMP/in" {READER}<"$TEST_TMP/out"
wait_for has_line "$TEST_TMP/err" READY
sleep 1
expect_eq "stalled reader: still running" "$(ended "$PID" || echo running)" running
exec {IN}>&-
wait_for ended "$PID"
wait "$PID"
expect_eq "stalled reader, end of input: status 0" "$?" 0
expect_eq "stalled reader: only READY on standard error" "$(cat "$TEST_TMP/err")" "READY"
exec {READER}<&-

# A reader that stalls for 20 s while a frame counter plays: audio-tap keeps taking the server's
# audio and holds it, and once the reader reads again nothing of the counter is missing.
play_counter 26
"$AUDIO_TAP" <"$TEST_TMP/in" >"$TEST_TMP/out" 2>"$TEST_TMP/err" &
PID=$!
exec {IN}>"$TEST_TMP/in" {READER}<"$TEST_TMP/out"
wait_for has_line "$TEST_TMP/err" READY
sleep 20
cat <&$READER {IN}>&- >"$TEST_TMP/stalled.raw" &
CAT_PID=$!
exec {READER}<&-
wait "$PLAYER_PID"
sleep 0.5
exec {IN}>&-
wait "$PID"
expect_eq "20 s stall: status 0 at end of input" "$?" 0
wait "$CAT_PID"
expect_eq "20 s stall: only READY on standard error" "$(cat "$TEST_TMP/err")" "READY"
check "20 s stall: no frame of the counter lost or repeated" python3 "$COUNTER" check "$TEST_TMP/stalled.raw" audio-tap

# A reader that stalls, then goes away: the run ends by itself, quietly, with status 1.
"$AUDIO_TAP" <"$TEST_TMP/in" >"$TEST_TMP/out" 2>"$TEST_TMP/err" &
PID=$!
exec {IN}>"$TEST_TMP/in" {READER}<"$TEST_TMP/out"
wait_for has_line "$TEST_TMP/err" READY
sleep 1
exec {READER}<&-
eventually "reader gone: the run ends with its input still open" ended "$PID"
wait "$PID"
expect_eq "reader gone: status 1" "$?" 1
expect_eq "reader gone: only READY on standard error" "$(cat "$TEST_TMP/err")" "READY"
exec {IN}>&-

finish
