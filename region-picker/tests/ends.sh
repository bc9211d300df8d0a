#!/usr/bin/env bash
# The ends of a run that the user does not choose: the monitors change, the parent goes away, the
# X server goes away. Each is silent, with status 0.
source "$HARNESS"
source "$SOURCE_DIR/region-picker/tests/lib.sh"

start_two_monitors
make_manifest "$L=1920x1080:c89664" "$R=1920x1080:336699"

# A mode change while the overlays are up (also during a drag).
xdotool mousemove 500 500
start_picker "hint"
xdotool mousedown 1 mousemove 900 900
xrandr --newmode 1920x1080_b 173.00 1920 2048 2248 2576 1080 1083 1088 1120 -hsync +vsync
xrandr --addmode screen 1920x1080_b
xrandr --output screen --mode 1920x1080_b --fb 3840x1080
expect_end "a mode change during a drag" 0 ''
xdotool mouseup 1

# The parent process killed: noticed at the next tick of the 1-second watchdog.
expect_orphan_end "parent killed"

# The X server killed while the overlays are up.
xdotool mousemove 500 500
start_picker "hint"
kill "$XVFB_PID"
expect_end "the X server gone" 0 ''

finish
