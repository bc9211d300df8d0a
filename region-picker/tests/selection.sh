#!/usr/bin/env bash
# region-picker under two monitors side by side, driven by xdotool: the result of a drag in
# global display space, the smallest selections, and the ways to cancel.
source "$HARNESS"
source "$SOURCE_DIR/region-picker/tests/lib.sh"

start_two_monitors
make_manifest "$L=1920x1080:c89664" "$R=1920x1080:336699"

# drag NAME FROM_X FROM_Y TO_X TO_Y WANT: press, a few drag steps, release.
drag() {
  local name=$1 x0=$2 y0=$3 x1=$4 y1=$5 want=$6
  xdotool mousemove "$x0" "$y0"
  start_picker "Drag"
  xdotool mousedown 1 mousemove $(((x0 + x1) / 2)) $(((y0 + y1) / 2)) mousemove "$x1" "$y1" mouseup 1
  expect_end "$name" 0 "$want"
}

# L is the main display (none is primary): x and y are L's pixels.
drag "drag on the main display" 100 200 400 500 '{"x":100.0,"y":200.0,"width":300.0,"height":300.0,"scale":1.0}'
drag "drag up and to the left" 400 500 100 200 '{"x":100.0,"y":200.0,"width":300.0,"height":300.0,"scale":1.0}'
drag "drag from one monitor to the other" 1800 300 2100 400 '{"x":1800.0,"y":300.0,"width":300.0,"height":100.0,"scale":1.0}'
drag "a plain click" 500 500 500 500 ''
drag "5 points wide" 500 500 505 700 ''
drag "5 points high" 500 500 700 505 ''
drag "6 by 6 points" 500 500 506 506 '{"x":500.0,"y":500.0,"width":6.0,"height":6.0,"scale":1.0}'

# The release, not the last drag, makes the result.
xdotool mousemove 100 100
start_picker
xdotool mousedown 1 mousemove 900 900 sleep 0.2 mousemove 300 300 mouseup 1
expect_end "the release point counts" 0 '{"x":100.0,"y":100.0,"width":200.0,"height":200.0,"scale":1.0}'

xdotool mousemove 100 100
start_picker
xdotool mousedown 1 mousemove 900 900 sleep 0.2 mousemove 103 700 mouseup 1
expect_end "a large drag released 3 points from the press" 0 ''

xdotool mousemove 600 600
start_picker
xdotool mousedown 1 mousemove 900 900 sleep 0.2 key Escape
expect_end "Escape during a drag" 0 ''
xdotool mouseup 1  # the button is still held: let it go before the next run

xdotool mousemove 600 600
start_picker
xdotool key a
xdotool key Return
xdotool mousedown 1 mousemove 700 700 mouseup 1
expect_end "other keys change nothing" 0 '{"x":600.0,"y":600.0,"width":100.0,"height":100.0,"scale":1.0}'

xdotool mousemove 600 600
start_picker
xdotool mousedown 1 mousemove 900 900 sleep 0.2 click 3
expect_end "the right button during a drag" 0 ''
xdotool mouseup 1

xdotool mousemove 2600 600
start_picker
xdotool click 3
expect_end "the right button before a press" 0 ''

# The keyboard goes to the monitor under the pointer at start.
xdotool mousemove 2500 500
start_picker
focus=$(xdotool getwindowfocus)
expect_eq "the keyboard is on the monitor under the pointer" \
  "$(xdotool getwindowgeometry "$focus" | sed -n 's/ *Position: \([0-9]*,[0-9]*\).*/\1/p')" "1920,0"
xdotool key Escape
expect_end "Escape on the second monitor" 0 ''

xdotool mousemove 1000 500
start_picker
focus=$(xdotool getwindowfocus)
expect_eq "the keyboard on the first monitor" \
  "$(xdotool getwindowgeometry "$focus" | sed -n 's/ *Position: \([0-9]*,[0-9]*\).*/\1/p')" "0,0"
xdotool key Escape
expect_end "Escape on the first monitor" 0 ''

# The main display on the right: everything left of it has negative x.
xrandr --delmonitor R >/dev/null
xrandr --setmonitor '*R' 1920/508x1080/286+1920+0 none >/dev/null
R=$(monitor_id R)
make_manifest "$L=1920x1080:c89664" "$R=1920x1080:336699"
drag "main display on the right" 1800 300 2100 400 '{"x":-120.0,"y":300.0,"width":300.0,"height":100.0,"scale":1.0}'
drag "all on the left monitor" 10 20 110 120 '{"x":-1910.0,"y":20.0,"width":100.0,"height":100.0,"scale":1.0}'

finish
