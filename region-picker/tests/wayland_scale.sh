#!/usr/bin/env bash
# region-picker on Wayland outputs at scale 2 and 1.25: each output's frozen image shown pixel for
# pixel on its device pixels (read back from grim's screenshots of the output), the label and the
# frame one point wide in device pixels, and "scale" that of the output pressed on.
source "$HARNESS"
source "$SOURCE_DIR/region-picker/tests/wayland_lib.sh"

start_two_outputs 1600x1000 2
# B's image has the output's size in device pixels: 1600x1000, four quadrants.
make_manifest "$A=1280x720:c89664" "$B=1600x1000:ff0000,00ff00,0000ff,ffffff"

pointer_to 300 300
start_wayland_picker "Drag to select"
# The quadrants meet at device pixel 800 across and 500 down: a sharp edge, no blend.
check_wpixel "scale 2: the last red column" 799 10 204,0,0 1 HEADLESS-2
check_wpixel "scale 2: the first green column" 800 10 0,204,0 1 HEADLESS-2
check_wpixel "scale 2: the last red row" 10 499 204,0,0 1 HEADLESS-2
check_wpixel "scale 2: the first blue row" 10 500 0,0,204 1 HEADLESS-2
# The label 72 points below the top: its pill ends at device row 2 * 80.
check_wpixel "scale 2: the pill" 780 150 41,0,0 1 HEADLESS-2
check_wpixel "scale 2: below the pill" 780 162 204,0,0 1 HEADLESS-2

# A drag on the scale-2 output: logical (1380, 100) to (1580, 300), device pixels 200 to 600.
pointer_to 1380 100
press 1
pointer_to 1580 300
check_wpixel "scale 2: the hole, at full brightness" 300 300 255,0,0 1 HEADLESS-2
check_wpixel "scale 2: the veil outside it" 197 300 184,0,0 1 HEADLESS-2
# One point of frame centred on the edge: two device pixels of plain orange.
check_wpixel "scale 2: the frame's outer device pixel" 199 300 255,149,0 2 HEADLESS-2
check_wpixel "scale 2: the frame's inner device pixel" 200 300 255,149,0 2 HEADLESS-2
check_wpixel "scale 2: inside the frame" 202 300 255,0,0 1 HEADLESS-2
release 1
expect_end "a drag on the scale-2 output" 0 '{"x":1380.0,"y":100.0,"width":200.0,"height":200.0,"scale":2.0}'

pointer_to 1200 100
start_wayland_picker
shown_under_pointer 1200 100 160,120,80
press 1
pointer_to 1400 300
release 1
expect_end "pressed on the scale-1 output, released on the other" 0 \
  '{"x":1200.0,"y":100.0,"width":200.0,"height":200.0,"scale":1.0}'

# A fractional scale: 1600x1000 device pixels shown as 1280x800 points.
swaycmd output HEADLESS-2 scale 1.25
pointer_to 300 300
start_wayland_picker
check_wpixel "scale 1.25: the last red column" 799 10 204,0,0 1 HEADLESS-2
check_wpixel "scale 1.25: the first green column" 800 10 0,204,0 1 HEADLESS-2
pointer_to 1400 100
press 1
pointer_to 1500 200
release 1
expect_end "a drag on the scale-1.25 output" 0 '{"x":1400.0,"y":100.0,"width":100.0,"height":100.0,"scale":1.25}'

finish
