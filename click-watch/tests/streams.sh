#!/usr/bin/env bash
# click-watch and its standard streams: how input ends it, and what it makes of a parent that
# floods its input, stops reading, closes its output, or outlives the display.
source "$HARNESS"
source "$(dirname "$0")/lib.sh"
start_xvfb one

run_helper "$CLICK_WATCH" 0 0 100 100
expect_eq "input already at end of file: status 0" "$RC" 0
expect_eq "input already at end of file: nothing written" "$(cat "$OUT" "$ERR")" ""

# Standard streams closed by the parent (with a watchdog so a hang fails instead of blocking).
timeout 10 "$CLICK_WATCH" 0 0 100 100 <&- >"$TEST_TMP/closed-in.out" 2>&1
expect_eq "standard input closed: status 0" "$?" 0
: | timeout 10 "$CLICK_WATCH" 0 0 100 100 >&- 2>&-
expect_eq "standard output and error closed: status 0" "${PIPESTATUS[1]}" 0

# A flood on standard input neither ends it nor keeps presses from being reported.
start_watch 0 0 100 100
cat /dev/zero >&"$HELPER_IN" &
FLOOD_PID=$!
click 1 10 20
wait_for last_line_is "$OUT" "10.0 20.0"
click 3 30 40
wait_for last_line_is "$OUT" "30.0 40.0"
expect_eq "presses reported during a flood on input" "$(cat "$OUT")" "$(printf '10.0 20.0\n30.0 40.0')"
kill "$FLOOD_PID"
wait "$FLOOD_PID" 2>/dev/null
stop_helper
expect_eq "end of input after the flood: status 0" "$RC" 0
expect_eq "nothing on standard error" "$(cat "$ERR")" ""

# Standard output on a pipe of our own: read one line, then stop reading, then go away.
mkfifo "$TEST_TMP/in" "$TEST_TMP/out"
"$CLICK_WATCH" 0 0 100 100 <"$TEST_TMP/in" >"$TEST_TMP/out" 2>"$TEST_TMP/err" &
PID=$!
exec {IN}>"$TEST_TMP/in" {READER}<"$TEST_TMP/out"
wait_for recording "$PID"
click 1 5 6
read -r -t 10 -u "$READER" line
expect_eq "line read through the pipe" "$line" "5.0 6.0"

# Stalled reader: presses pile up until the pipe is full and more wait; end of input still ends it.
# 10000 lines of 8 bytes are more than a pipe holds (64 KiB).
xdotool mousemove 7 8 click --repeat 10000 --delay 0 1
expect_eq "stalled reader: still running" "$(kill -0 "$PID" && echo yes)" yes
exec {IN}>&-
wait_for ended "$PID" || kill -KILL "$PID"
wait "$PID"
expect_eq "stalled reader: end of input ends it with status 0" "$?" 0
expect_eq "stalled reader: whole lines only" "$(sort -u <&"$READER")" "7.0 8.0"
exec {READER}<&-

# Reader gone: the press meets a broken pipe, and the process goes on until its input ends. Its
# lines cannot be seen, so each press is shown to have reached the server, and then to have been
# dealt with by the process going idle.
"$CLICK_WATCH" 0 0 100 100 <"$TEST_TMP/in" >"$TEST_TMP/out" 2>"$TEST_TMP/err" &
PID=$!
start_recorder 1920x1080+0+0  # after click-watch, which must not hold the recorder's input open
exec {IN}>"$TEST_TMP/in" {READER}<"$TEST_TMP/out"
wait_for recording "$PID"
exec {READER}<&-
press 1 5 6
wait_for idle "$PID"
press 2 7 8
wait_for idle "$PID"
expect_eq "reader gone: still running after presses" "$(kill -0 "$PID" && echo yes)" yes
stop_recorder
exec {IN}>&-
wait_for ended "$PID" || kill -KILL "$PID"
wait "$PID"
expect_eq "reader gone: end of input ends it with status 0, not a signal" "$?" 0
expect_eq "reader gone: nothing on standard error" "$(cat "$TEST_TMP/err")" ""

# The display goes away: nothing more can be watched, and the end of input still ends it.
start_watch 0 0 100 100
kill "$XVFB_PID"
wait "$XVFB_PID" 2>/dev/null
wait_for idle "$HELPER_PID"  # it has dealt with the loss
expect_eq "display gone: still running" "$(kill -0 "$HELPER_PID" && echo yes)" yes
stop_helper
expect_eq "display gone: end of input ends it with status 0" "$RC" 0
expect_eq "display gone: nothing on either stream" "$(cat "$OUT" "$ERR")" ""

finish
