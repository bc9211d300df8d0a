#!/usr/bin/env bash
# click-watch on a two-monitor desktop: which presses give which lines, and that the windows
# under the pointer still get every press.
source "$HARNESS"
source "$(dirname "$0")/lib.sh"
start_xvfb two  # monitors L (0,0) and R (1920,0), none primary: L is the main display

# A client window over both monitors records every press it receives.
start_recorder 3840x1080+0+0

# Presses against the rectangle x 100, y 100, width 200, height 100, as BUTTON X Y LINE
# ("-" for no line). The main display is at the root origin, so root and global agree.
start_watch 100 100 200 100
want_lines=""
want_presses=""
while read -r button x y line; do
  click "$button" "$x" "$y"
  [ "$line" != - ] && want_lines+="$line"$'\n'
  want_presses+="press $button $x $y"$'\n'
done <<'CASES'
1 150 120 50.0 20.0
3 150 120 50.0 20.0
2 150 120 50.0 20.0
8 101 101 1.0 1.0
1 100 100 0.0 0.0
1 299 199 199.0 99.0
1 300 150 -
1 150 200 -
1 99 150 -
1 150 99 -
4 150 120 -
5 150 120 -
6 150 120 -
7 150 120 -
1 2500 150 -
CASES
# Presses reach a client in order: once the last one is in, all before it are.
click 1 200 150
want_lines+="100.0 50.0"$'\n'
want_presses+="press 1 200 150"$'\n'
wait_for last_line_is "$OUT" "100.0 50.0"
expect_eq "lines for presses in, on and beyond the edges, of every button" \
  "$(cat "$OUT")" "$(printf %s "$want_lines")"
wait_for last_press_is "$REC_OUT" "press 1 200 150"
expect_eq "the window under the pointer got every press, the wheel included" \
  "$(grep ^press "$REC_OUT")" "$(printf %s "$want_presses")"
stop_helper
expect_eq "end of input ends it with status 0" "$RC" 0
expect_eq "nothing on standard error" "$(cat "$ERR")" ""

# One click-watch per case read from standard input, as NAME|ARGS|PRESS X Y|LINE|SENTINEL; each
# name is checked with PREFIX before it. LINE is what the press gives, "-" for no line. A press
# that gives no line is followed by the SENTINEL press "X Y LINE" inside the rectangle: once its
# line is there, the press before it has been handled too, and the sentinel's must be the only
# line. A rectangle without a point on the screen has no sentinel ("-"): there the press must
# have left click-watch idle.
press_cases() {
  local prefix=$1 name args press line sentinel px py sx sy want
  while IFS='|' read -r name args press line sentinel; do
    eval "set -- $args"
    start_watch "$@"
    read -r px py <<<"$press"
    if [ "$line" != - ]; then
      press_for_line 1 "$px" "$py"
      want=$line
    elif [ "$sentinel" != - ]; then
      read -r sx sy want <<<"$sentinel"
      press 1 "$px" "$py"
      press 1 "$sx" "$sy"
      wait_for last_line_is "$OUT" "$want"
    else
      press 1 "$px" "$py"
      wait_for idle "$HELPER_PID"
      want=""
    fi
    stop_helper
    expect_eq "$prefix$name" "$(cat "$OUT")" "$want"
  done
}

# Rectangles given in other ways.
press_cases "" <<'CASES'
negative width and height|100 100 -50 -50|60 70|10.0 20.0|
negative size, origin edge is open|100 100 -50 -50|100 70|-|60 70 10.0 20.0
negative size, far corner is in|100 100 -50 -50|50 50|0.0 0.0|
word among the numbers|10 abc 20 30 40|15 25|5.0 5.0|
width 0|100 100 0 50|100 120|-|-
height 0|100 100 50 0|120 100|-|-
CASES

# Another client holds the pointer grabbed (as a menu or a drag does): the press goes to that
# client, and it is seen all the same. The grab also shows click-watch holds none of its own.
start_watch 100 100 200 100
WATCH_PID=$HELPER_PID WATCH_IN=$HELPER_IN WATCH_OUT=$OUT
start_helper "$BIN_DIR/click-watch-grabber"
wait_for grep -qx grabbed "$OUT"
click 1 110 130
wait_for last_line_is "$WATCH_OUT" "10.0 30.0"
expect_eq "a press during another client's grab" "$(cat "$WATCH_OUT")" "10.0 30.0"
wait_for last_line_is "$OUT" "press 1 110 130"
expect_eq "the grabbing client got that press" "$(tail -n 1 "$OUT")" "press 1 110 130"
stop_helper
HELPER_PID=$WATCH_PID HELPER_IN=$WATCH_IN OUT=$WATCH_OUT
stop_helper

# The main display is R, right of L: L's points have negative global x. The layout is changed
# while one click-watch runs: each press is placed by the layout at its time.
start_watch -1920 0 3840 1080
press_for_line 1 100 50
xrandr --delmonitor R >/dev/null
xrandr --setmonitor '*R' 1920/508x1080/286+1920+0 none >/dev/null
press_for_line 1 100 50
stop_helper
expect_eq "a press on L before and after R became the main display" \
  "$(cat "$OUT")" "$(printf '2020.0 50.0\n100.0 50.0')"

press_cases "main display on the right: " <<'CASES'
all of L|-1920 0 1920 1080|100 50|100.0 50.0|
across the border, on L|-1000 40 1100 20|1910 50|990.0 10.0|
across the border, on R|-1000 40 1100 20|1930 45|1010.0 5.0|
R's origin|0 0 10 10|1920 0|0.0 0.0|
L is outside a rectangle on R|0 0 1920 1080|1919 500|-|1920 500 0.0 500.0
negative size, its bottom edge is open|0 0 -100 -100|1900 0|-|-
negative size on L|0 100 -100 -100|1900 10|80.0 10.0|
CASES

stop_recorder
finish
