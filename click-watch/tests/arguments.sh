#!/usr/bin/env bash
# click-watch: what its arguments and its surroundings make of the exit status, before it watches.
source "$HARNESS"
source "$(dirname "$0")/lib.sh"

# Argument lists that do not give exactly four numbers: status 2, both streams empty, and no X
# connection is tried first (the display named here does not exist: that would be status 1).
# status_cases STATUS PREFIX: one run per NAME|ARGS line on standard input, each ending with
# STATUS and nothing on either stream.
status_cases() {
  local status=$1 prefix=$2 name args
  while IFS='|' read -r name args; do
    eval "set -- $args"
    run_helper "$CLICK_WATCH" "$@"
    expect_eq "$prefix: $name" "$RC" "$status"
    expect_eq "$prefix: $name: nothing on either stream" "$(cat "$OUT" "$ERR")" ""
  done
}

export DISPLAY=:4711
status_cases 2 "status 2" <<'CASES'
no arguments|
three numbers|1 2 3
five numbers|1 2 3 4 5
blank before a number|' 10' 20 30 40
blank after a number|'10 ' 20 30 40
unit after a number|10px 20 30 40
decimal comma|1,5 20 30 40
empty argument|'' 20 30 40
only words|a b c d
three numbers among words|x 1 y 2 z 3
CASES

# No monitor can be installed: status 1, both streams empty.
check_status_1() {
  local name=$1
  run_helper "$CLICK_WATCH" 10 20 30 40
  expect_eq "status 1: $name" "$RC" 1
  expect_eq "status 1: $name: nothing on either stream" "$(cat "$OUT" "$ERR")" ""
}
unset DISPLAY
check_status_1 "no DISPLAY"
export DISPLAY=:4711
check_status_1 "a display nobody serves"
export DISPLAY=no-such-display
check_status_1 "a malformed DISPLAY"

start_xvfb one -extension RECORD
check_status_1 "a server without RECORD"

# A server that wants a cookie we do not have: Xlib's own complaint must not reach standard error.
check "a cookie the tested program does not have" \
  xauth -q -f "$TEST_TMP/cookies" add :0 . 0123456789abcdef0123456789abcdef 2>/dev/null
start_xvfb one -auth "$TEST_TMP/cookies"
XAUTHORITY=/dev/null check_status_1 "a server that refuses the connection"

# A server that takes the connection and then never answers (stopped): no monitor, after the
# start-up's deadline, instead of a hang.
start_xvfb one
kill -STOP "$XVFB_PID"
check_status_1 "a server that never answers"
kill -CONT "$XVFB_PID"

# With a server that records, every argument list that gives four numbers runs, and ends with
# status 0 at the end of its standard input (already there for run_helper).
start_xvfb one
status_cases 0 "runs" <<'CASES'
plain numbers|10 20 30 40
a word among them|10 abc 20 30 40
signs, fractions, exponents|+7 -3.5 .5 5.
hexadecimal|0x1p4 0X10 1e3 1E-3
infinities and not-a-number|inf -Infinity NaN 'nan(x_1)'
CASES

finish
