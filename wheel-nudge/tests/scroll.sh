#!/usr/bin/env bash
# wheel-nudge on a real X server: the window at the point receives the wheel steps, in the right
# direction and number, at the right root position, and the pointer ends where it was. The
# command-line cases with their fallbacks run here end to end.
source "$HARNESS"

start_xvfb two  # monitors L (main, root 0,0) and R (root 1920,0), each 1920x1080
start_helper x-recorder 3840x1080+0+0
RECORDER_OUT=$OUT
wait_for grep -qx ready "$RECORDER_OUT" || finish

HOME_X=1900 HOME_Y=1000  # where the pointer rests between runs
xdotool mousemove "$HOME_X" "$HOME_Y"
SEEN=1  # recorder lines already looked at

pointer() { xdotool getmouselocation | cut -d' ' -f1,2; }
sentinel_seen() { tail -n +$((SEEN + 1)) "$RECORDER_OUT" | grep -q "^release 1 "; }

# wheel_case NAME WANT ARGS...: runs wheel-nudge ARGS, which must end with status 0 and no
# message. WANT is what the window received, as "COUNT BUTTON ROOTX ROOTY" (or "none").
# A click of button 1 at the resting pointer marks the end: X delivers one client's events in
# order, so once it arrives every wheel step before it has too, and it shows where the pointer is.
wheel_case() {
  local name=$1 want=$2
  shift 2
  run_helper wheel-nudge "$@"
  expect_eq "$name: status" "$RC" 0
  check "$name: no message" test ! -s "$ERR"
  expect_eq "$name: pointer back" "$(pointer)" "x:$HOME_X y:$HOME_Y"
  xdotool click 1
  eventually "$name: end mark arrived" sentinel_seen || return
  local lines got
  lines=$(tail -n +$((SEEN + 1)) "$RECORDER_OUT" | sed '/^release 1 /q')
  SEEN=$((SEEN + $(wc -l <<<"$lines")))
  got=$(grep '^press' <<<"$lines" | grep -v '^press 1 ' | sort | uniq -c | awk '{print $1, $3, $4, $5}')
  local releases
  releases=$(grep '^release' <<<"$lines" | grep -vc '^release 1 ')
  expect_eq "$name: wheel steps" "${got:-none}" "$want"
  expect_eq "$name: each step released" "$releases" "$(grep -c '^press' <<<"$lines" | awk '{print $1 - 1}')"
  expect_eq "$name: end mark at rest" "$(grep '^press 1 ' <<<"$lines")" "press 1 $HOME_X $HOME_Y"
}

# The command-line cases, with L as the main monitor (global = root). One step is 53 px, nearest
# whole step, at least one; -3 px (the fallback for pixels) is one step down (button 5).
while IFS='|' read -r name want args; do
  eval "set -- $args"
  wheel_case "$name" "$want" "$@"
done <<'CASES'
down 120 px, extra argument ignored|2 5 100 200|100 200 -120 extra
x does not convert: 0|1 4 0 200|abc 200 10
y does not convert: 0|1 4 100 0|100 '' 10
pixels 1.5 fall back to -3|1 5 100 200|100 200 1.5
pixels 10px fall back to -3|1 5 100 200|100 200 10px
empty pixels fall back to -3|1 5 100 200|100 200 ''
lone plus falls back to -3|1 5 100 200|100 200 +
lone minus falls back to -3|1 5 100 200|100 200 -
2147483648 falls back to -3|1 5 100 200|100 200 2147483648
a longer digit string falls back to -3|1 5 100 200|100 200 99999999999
+15 is 15: one step up|1 4 100 200|100 200 +15
leading zeros|2 4 100 200|100 200 000106
up 1060 px is 20 steps|20 4 100 200|100 200 1060
-2147483648 is capped at 1000 steps|1000 5 100 200|100 200 -2147483648
zero pixels: nothing at all|none|100 200 0
fraction of a point lies in its pixel|1 4 100 200|100.7 200.2 53
hexadecimal and exponent|1 4 16 1000|0x10 1e3 53
on the second monitor|3 5 2050 150|2050 150 -159
far off the screen: confined to its edge|1 4 3839 0|1e9 -inf 53
CASES

# A point that is not a number is nowhere: the event cannot be made.
run_helper wheel-nudge nan 100 53
expect_eq "NaN point: status" "$RC" 1
check "NaN point: message" cmp -s "$ERR" <(printf 'Не удалось создать событие прокрутки.\n')
check "NaN point: message is 70 bytes" test "$(wc -c <"$ERR")" -eq 70
expect_eq "NaN point: pointer untouched" "$(pointer)" "x:$HOME_X y:$HOME_Y"

# Global space follows the main display: with R primary, L lies left of it (negative x).
xrandr --delmonitor L >/dev/null
xrandr --delmonitor R >/dev/null
xrandr --setmonitor '*R' 1920/508x1080/286+1920+0 none >/dev/null
xrandr --setmonitor L 1920/508x1080/286+0+0 screen >/dev/null
wheel_case "main on the right: left monitor at negative x" "1 5 920 500" -1000 500 -53
wheel_case "main on the right: main monitor" "2 4 1930 10" 10 10 106

# And a main display below another one: negative y.
xrandr --delmonitor L >/dev/null
xrandr --delmonitor R >/dev/null
xrandr --setmonitor T 1920/508x540/143+0+0 none >/dev/null
xrandr --setmonitor '*B' 1920/508x540/143+0+540 screen >/dev/null
wheel_case "main below: upper monitor at negative y" "1 4 100 240" 100 -300 30

stop_helper
finish
