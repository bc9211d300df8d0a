#!/usr/bin/env bash
# Screenshots of other sizes than their monitors', read back at chosen pixels: each is decoded at
# its monitor's size, stretched, whatever its own (HiDPI captures, 16-bit samples, sides longer than
# the drawing library takes, images beyond the decoder's pixel bound), with the memory bounded by
# the monitors rather than the screenshots.
source "$HARNESS"
source "$SOURCE_DIR/region-picker/tests/lib.sh"

# The large images take a while to decode in a checked build on a busy machine (minutes).
WAIT_TIMEOUT=240

start_two_monitors
xdotool mousemove 500 500

# Under the 0.2 veil: 255 -> 204, 0 -> 0, 128 -> 102.
QUADS=ff0000,00ff00,0000ff,ffffff

# shown NAME: checks the quadrant centres of both monitors for $QUADS, then cancels.
shown() {
  local name=$1 x
  for x in 0 1920; do
    check_pixel "$name: top left ($x)" $((x + 480)) 300 204,0,0
    check_pixel "$name: top right ($x)" $((x + 1440)) 300 0,204,0
    check_pixel "$name: bottom left ($x)" $((x + 480)) 800 0,0,204
    check_pixel "$name: bottom right ($x)" $((x + 1440)) 800 204,204,204
  done
  xdotool key Escape
  expect_end "$name" 0 ''
}

# A HiDPI capture (2880x1800) on a 1920x1080 monitor, the same at 16 bits a sample.
make_manifest "$L=2880x1800:$QUADS" "$R=2880x1800:$QUADS:16"
start_picker "hint"
shown "HiDPI captures, 8 and 16 bits"

# Where two quadrants meet, filtered: of 2881 columns shown on 1920, column 959 is centred on
# source column 1439.75 and weighs columns 1438 to 1440 by a triangle 3 columns wide: two thirds
# of the weight on red (up to 1439), one third on green.
make_manifest "$L=2881x1800:$QUADS" "$R=1920x1080:$QUADS"
start_picker
check_pixel "a seam shrunk: two thirds red, one third green" 959 300 136,68,0 3
check_pixel "and beside it, all red" 957 300 204,0,0
check_pixel "the monitor's own size beside it: as it is" 2400 300 204,0,0
xdotool key Escape
expect_end "the seam" 0 ''

# Long sides beyond cairo's 32767-pixel images: stretched, not black.
make_manifest "$L=65535x1:$QUADS" "$R=1x65535:$QUADS"
start_picker
# One row: the bottom quadrants' colours, blue then white; one column: the right ones, green above
# white.
check_pixel "65535x1: left half" 400 540 0,0,204
check_pixel "65535x1: right half" 1500 540 204,204,204
check_pixel "1x65535: top half" 2880 200 0,204,0
check_pixel "1x65535: bottom half" 2880 900 204,204,204
xdotool key Escape
expect_end "long sides" 0 ''
make_manifest "$L=32767x30:$QUADS" "$R=30x32767:$QUADS"
start_picker
check_pixel "32767x30: top left" 480 300 204,0,0
check_pixel "32767x30: bottom right" 1440 800 204,204,204
check_pixel "30x32767: top right" 3360 300 0,204,0
check_pixel "30x32767: bottom left" 2400 800 0,0,204
xdotool key Escape
expect_end "32767 sides" 0 ''

# Beyond the decoder's pixel bound (16384 x 16384): shown, stretched (1-bit gray keeps them small).
make_manifest "$L=16385x16384:000000,ffffff,ffffff,000000:g1" "$R=20000x20000:ffffff,000000,000000,ffffff:g1"
start_picker
check_pixel "16385x16384: top left" 480 300 0,0,0
check_pixel "16385x16384: top right" 1440 300 204,204,204
check_pixel "20000x20000: top left" 2400 300 204,204,204
check_pixel "20000x20000: bottom left" 2400 800 0,0,0
xdotool key Escape
expect_end "beyond the pixel bound" 0 ''

# The same interlaced: made small pass by pass.
make_manifest "$L=16385x16384:000000,ffffff,ffffff,000000:g1i" "$R=1920x1080:$QUADS"
start_picker
check_pixel "interlaced 16385x16384: top left" 480 300 0,0,0
check_pixel "interlaced 16385x16384: top right" 1440 300 204,204,204
check_pixel "interlaced 16385x16384: bottom left" 480 800 204,204,204
check_pixel "interlaced 16385x16384: bottom right" 1440 800 0,0,0
xdotool key Escape
expect_end "interlaced beyond the pixel bound" 0 ''

# Two 16384x16384 screenshots: shown, with memory far below their 1 GiB each of pixels.
make_manifest "$L=16384x16384:$QUADS" "$R=16384x16384:$QUADS"
start_picker
shown_big() {
  check_pixel "16384x16384: top left" 480 300 204,0,0
  check_pixel "16384x16384: bottom right" 3360 800 204,204,204
  peak=$(awk '/^VmHWM/ { print $2 }' "/proc/$PICKER_PID/status")
  # A wide margin over the monitors' share: the bound is what matters, not the figure.
  check "two 16384x16384 screenshots: peak memory ${peak} kB below 600 MB" test "${peak:-999999999}" -lt 600000
  xdotool key Escape
  expect_end "two 16384x16384 screenshots" 0 ''
}
shown_big

finish
