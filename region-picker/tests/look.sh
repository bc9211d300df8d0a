#!/usr/bin/env bash
# What region-picker shows, read back from screenshots of the root window at chosen pixels: the
# frozen images (one stretched from another size), the veils, the hole, the frame and the label.
source "$HARNESS"
source "$SOURCE_DIR/region-picker/tests/lib.sh"

start_two_monitors
# L: one colour at the monitor's size; R: four quadrants at half the monitor's size.
make_manifest "$L=1920x1080:c89664" "$R=960x540:ff0000,00ff00,0000ff,ffffff"

# Under black at alpha 0.2, 0.28 and 0.8 (as 8-bit compositing rounds them).
FROZEN_L=200,150,100
VEIL_L=160,120,80       # 0.2
SELECTING_L=144,108,72  # 0.28
PILL_L=32,24,16         # 0.8 over the 0.2 veil

xdotool mousemove 500 500
start_picker "Drag to select"
check_pixel "before the press: the 0.2 veil" 100 600 $VEIL_L
check_pixel "the stretched image: top left quadrant" 2000 300 204,0,0
check_pixel "the stretched image: top right quadrant" 3800 300 0,204,0
check_pixel "the stretched image: bottom left quadrant" 2000 1000 0,0,204
check_pixel "the stretched image: bottom right quadrant" 3800 1000 204,204,204
# The label's lower edge is 72 points below the top, the pill 8 more: rows up to 79.
check_pixel "the pill, centred on the first monitor" 960 78 $PILL_L
check_pixel "below the pill" 960 81 $VEIL_L
check_pixel "beside the pill" 700 78 $VEIL_L
check_pixel "the pill, centred on the second monitor" 2850 78 41,0,0
check_pixel "beside it" 2600 78 204,0,0
import -window root "$TEST_TMP/before.png"

# Pressed, not moved yet: the darker veil everywhere, no label.
xdotool mousemove 1800 300 mousedown 1
check_pixel "after the press: the 0.28 veil" 100 600 $SELECTING_L
check_pixel "no label any more" 960 78 $SELECTING_L
check_pixel "no label on the second monitor either" 2850 78 184,0,0

# A drag across both monitors: a hole on each, framed in orange.
xdotool mousemove 1950 350
xdotool mousemove 2100 400
check_pixel "the hole shows the frozen image on the first monitor" 1850 350 $FROZEN_L
check_pixel "and on the second" 2050 350 255,0,0
check_pixel "just inside the left edge" 1801 301 $FROZEN_L
check_pixel "outside the hole" 1700 350 $SELECTING_L
check_pixel "outside the hole on the second monitor" 3800 1000 184,184,184
# The one-point frame is centred on the edge: half over the hole, half over the veil.
check_pixel "the frame, inner half" 1800 350 227,149,50 4
check_pixel "the frame, outer half" 1799 350 199,128,36 4
check_pixel "the frame's bottom edge on the second monitor, outer half" 2050 400 219,74,0 4
import -window root "$TEST_TMP/mid-drag.png"
if [ -n "${KEEP_SCREENSHOTS:-}" ]; then cp "$TEST_TMP"/before.png "$TEST_TMP"/mid-drag.png "$KEEP_SCREENSHOTS"/; fi
xdotool mouseup 1
expect_end "the drag" 0 '{"x":1800.0,"y":300.0,"width":300.0,"height":100.0,"scale":1.0}'

# No hint: the pill alone, 28 points wide, centred.
xdotool mousemove 500 500
start_picker
check_pixel "no hint: the pill" 960 76 $PILL_L
check_pixel "no hint: its left end" 948 70 $PILL_L
check_pixel "no hint: left of it" 944 70 $VEIL_L
check_pixel "no hint: right of it" 976 70 $VEIL_L
xdotool key Escape
expect_end "no hint" 0 ''

finish
