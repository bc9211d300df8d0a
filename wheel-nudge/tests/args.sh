#!/usr/bin/env bash
# wheel-nudge without a usable X server: the short command line, the permission refusal in all its
# forms, and the exact bytes of every message.
source "$HARNESS"

USAGE='usage: wheel-nudge <x> <y> <pixels>'
PERMISSION='Разрешите Zelvo управление в настройках macOS → Конфиденциальность и безопасность → Универсальный доступ.'

# expect_run NAME STATUS MESSAGE: the last run ended with STATUS, wrote MESSAGE plus a line feed
# (nothing when MESSAGE is empty) on standard error and nothing on standard output.
expect_run() {
  local name=$1 status=$2 message=$3
  expect_eq "$name: status" "$RC" "$status"
  if [ -n "$message" ]; then
    check "$name: message" cmp -s "$ERR" <(printf '%s\n' "$message")
  else
    check "$name: no message" test ! -s "$ERR"
  fi
  check "$name: no output" test ! -s "$OUT"
}

# The exact texts, byte for byte.
check "usage line is 36 bytes" test "$(printf '%s\n' "$USAGE" | wc -c)" -eq 36
check "permission message is 190 bytes" test "$(printf '%s\n' "$PERMISSION" | wc -c)" -eq 190

# A short command line is a usage error before any look at the display: also without one.
unset DISPLAY
while IFS='|' read -r name args; do
  eval "set -- $args"
  run_helper wheel-nudge "$@"
  expect_run "no display, $name" 1 "$USAGE"
done <<'CASES'
no arguments|
one argument|100
two arguments|100 200
two malformed arguments|abc ''
CASES

# No server to post to: not permitted, whatever the arguments hold.
while IFS='|' read -r name display args; do
  eval "set -- $args"
  eval "display=$display"
  if [ "$display" = unset ]; then unset DISPLAY; else export DISPLAY=$display; fi
  run_helper wheel-nudge "$@"
  expect_run "$name" 2 "$PERMISSION"
done <<'CASES'
DISPLAY unset|unset| 100 200 -120
DISPLAY unset, malformed numbers|unset| abc '' 10px
DISPLAY unset, extra argument|unset| 1 2 3 4
DISPLAY empty, nothing converts|''| '' ' ' +
no server on that display|:65000| 100 200 -120
display name not X|not-a-display| x y z
CASES

# A server that refuses us (it wants a cookie we do not have): not permitted, and Xlib's own
# complaint does not reach standard error.
check "a cookie the tested program does not have" \
  xauth -q -f "$TEST_TMP/cookies" add :0 . 0123456789abcdef0123456789abcdef 2>/dev/null
start_xvfb one -auth "$TEST_TMP/cookies"
XAUTHORITY=/dev/null run_helper wheel-nudge 100 200 -120
expect_run "connection refused" 2 "$PERMISSION"

# A server without the XTEST extension: not permitted.
start_xvfb one -tst
check "the server really lacks XTEST" bash -c '! xdpyinfo -queryExtensions | grep -q XTEST'
for args in "100 200 -120" "abc 200 1.5"; do
  read -ra argv <<<"$args"
  run_helper wheel-nudge "${argv[@]}"
  expect_run "no XTEST ($args)" 2 "$PERMISSION"
done

# A server that takes the connection and then never answers (stopped): the run gives up after
# its deadline with the creation-failure message instead of hanging.
start_xvfb one
kill -STOP "$XVFB_PID"
run_helper wheel-nudge 100 200 -120
kill -CONT "$XVFB_PID"
expect_run "a server that never answers" 1 'Не удалось создать событие прокрутки.'

# A server that hangs up in the middle of the connection handshake: the connection is lost, and
# the X library's own handler does not get to end the run its way (status 1, no line).
start_x_cut setup
DISPLAY=$CUT_DISPLAY run_helper wheel-nudge 100 200 -120
expect_run "a server gone during the handshake" 1 'Не удалось создать событие прокрутки.'

finish
