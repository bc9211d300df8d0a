#!/usr/bin/env bash
# region-picker on a Wayland session (headless sway, no X): what it shows, read back with grim at
# chosen pixels, and what drags, clicks and keys make of it, within one output and across two.
source "$HARNESS"
source "$SOURCE_DIR/region-picker/tests/wayland_lib.sh"

start_two_outputs 1280x720 1
# A: one colour at the output's size; B: four quadrants at half the output's size.
make_manifest "$A=1280x720:c89664" "$B=640x360:ff0000,00ff00,0000ff,ffffff"

FROZEN_A=200,150,100
VEIL_A=160,120,80       # 0.2
SELECTING_A=144,108,72  # 0.28
PILL_A=32,24,16         # 0.8 over the 0.2 veil

pointer_to 300 500
start_wayland_picker "Drag to select"
check_wpixel "before the press: the 0.2 veil" 100 600 $VEIL_A
check_wpixel "the stretched image: top left quadrant" 1300 100 204,0,0
check_wpixel "the stretched image: bottom right quadrant" 2500 700 204,204,204
check_wpixel "the pill, centred on the first output" 640 78 $PILL_A
check_wpixel "below the pill" 640 81 $VEIL_A
check_wpixel "the pill, centred on the second output" 1900 78 41,0,0

# A drag within the first output.
pointer_to 100 100
press 1
check_wpixel "after the press: the 0.28 veil" 100 600 $SELECTING_A
check_wpixel "no label any more" 640 78 $SELECTING_A
pointer_to 600 400
check_wpixel "the hole shows the frozen image" 150 150 $FROZEN_A
check_wpixel "outside the hole" 700 500 $SELECTING_A
check_wpixel "the frame, inner half" 100 200 227,149,50 4
check_wpixel "the frame, outer half" 99 200 199,128,36 4
release 1
expect_end "a drag within one output" 0 '{"x":100.0,"y":100.0,"width":500.0,"height":300.0,"scale":1.0}'

# A drag across both outputs: one selection, a hole on each.
pointer_to 1180 100
start_wayland_picker "hint"
shown_under_pointer 1180 100 $VEIL_A
press 1
pointer_to 1380 300
check_wpixel "across: the hole on the second output" 1300 200 255,0,0
check_wpixel "across: outside it on the second output, the 0.28 veil" 1400 200 184,0,0
pointer_to 1270 300
check_wpixel "across: the hole on the first output" 1200 200 $FROZEN_A
pointer_to 1380 300
release 1
expect_end "a drag across both outputs" 0 '{"x":1180.0,"y":100.0,"width":200.0,"height":200.0,"scale":1.0}'

# The release position makes the result, also without a motion before it.
pointer_to 2000 600
start_wayland_picker
shown_under_pointer 2000 600 204,204,204
press 1
pointer_to 1500 300
release 1
expect_end "a drag upwards to the left" 0 '{"x":1500.0,"y":300.0,"width":500.0,"height":300.0,"scale":1.0}'

# Cancellations: status 0, nothing written.
start_wayland_picker
shown_under_pointer 1500 300 204,0,0
press_keys 1
expect_end "Escape" 0 ''

start_wayland_picker
shown_under_pointer 1500 300 204,0,0
press 3
expect_end "the right button" 0 ''

pointer_to 500 500
start_wayland_picker
shown_under_pointer 500 500 $VEIL_A
press 1
pointer_to 503 503
release 1
expect_end "a click, not a drag" 0 ''

start_wayland_picker
shown_under_pointer 503 503 $VEIL_A
press_keys 30
pointer_to 400 400
press 2
release 2
check "another key and the middle button end nothing" kill -0 "$PICKER_PID"
press 1
pointer_to 450 460
release 1
expect_end "then a drag" 0 '{"x":400.0,"y":400.0,"width":50.0,"height":60.0,"scale":1.0}'

finish
