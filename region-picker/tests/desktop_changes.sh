#!/usr/bin/env bash
# The desktop changing under a drag: a monitor removed or added (announced by the server only as
# a ConfigureNotify of the root window) ends the run as a cancellation, before the release could
# print a rectangle over a monitor that is gone; and an X server that stops answering mid-drag
# does not keep the parent watchdog from ending the run.
source "$HARNESS"
source "$SOURCE_DIR/region-picker/tests/lib.sh"

start_two_monitors
make_manifest "$L=1920x1080:c89664" "$R=1920x1080:336699"

# NAME, then the xrandr arguments that change the monitors while the button is down; after each
# case the two monitors are put back as they were.
monitor_change() {
  local name=$1
  shift
  xdotool mousemove 500 500
  start_picker "hint"
  xdotool mousedown 1 mousemove 2500 700
  xrandr "$@"
  xdotool mouseup 1
  expect_end "$name during a drag" 0 ''
  xrandr --delmonitor X >/dev/null 2>&1
  xrandr --listmonitors | grep -q ' R ' || xrandr --setmonitor R 1920/508x1080/286+1920+0 none
}
monitor_change "a monitor removed" --delmonitor R
monitor_change "a monitor added" --setmonitor X 960/254x540/143+0+540 none

# The X server stops answering in the middle of a drag, with the picker waiting inside a round
# trip: the picker is stopped while a press and a drag reach it, then the server is stopped and the
# picker let go, so that its repaint waits on the server for good. Then the parent is killed.
xdotool mousemove 500 500
# shellcheck disable=SC2016  # expanded by orphan.py's shell
hang='kill -STOP "$PICKER_PID"
xdotool mousedown 1 mousemove 900 700
xdotool getmouselocation >/dev/null
kill -STOP '"$XVFB_PID"'
kill -CONT "$PICKER_PID"'
expect_orphan_end "parent killed while the X server hangs" "$hang"
kill -CONT "$XVFB_PID"
xdotool mouseup 1

finish
