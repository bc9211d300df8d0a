# region-picker's end-to-end helpers on Wayland: source after the harness. It sources
# tests/harness/wayland.sh and region-picker/tests/lib.sh (make_manifest, end_picker, expect_end).
#   start_two_outputs MODE SCALE  headless sway with HEADLESS-1 at 1280x720, scale 1, and HEADLESS-2
#                           right of it in MODE at SCALE; sets A and B, their output ids
#   start_wayland_picker ARGS...  runs region-picker on $MANIFEST and waits until sway shows its
#                           overlays, one per output ($MONITORS of them); sets PICKER_PID, OUT, ERR
#   check_wpixel NAME X Y R,G,B [TOLERANCE] [OUTPUT]  a pixel of the layout (or of OUTPUT's own
#                           device pixels) has that colour, waiting a moment for the repaint
#   shown_under_pointer X Y R,G,B  waits until the overlay shows that colour at (X, Y), where the
#                           pointer rests, and leaves the pointer there

source "$SOURCE_DIR/tests/harness/wayland.sh"
source "$SOURCE_DIR/region-picker/tests/lib.sh"

SWAY_VIEWS="$SOURCE_DIR/region-picker/tests/sway_views.py"

start_two_outputs() {
  start_sway 2
  swaycmd output HEADLESS-1 mode 1280x720 position 0 0 scale 1
  swaycmd output HEADLESS-2 mode "$1" position 1280 0 scale "$2"
  A=$(output_id HEADLESS-1)
  B=$(output_id HEADLESS-2)
}

start_wayland_picker() {
  start_helper --input "$MANIFEST" "$PICKER" "$@"
  PICKER_PID=$HELPER_PID
  _retry python3 "$SWAY_VIEWS" "$PICKER_PID" "$MONITORS" || _fail "region-picker showed no overlays"
  return 0
}

_wpixel_is() {  # _wpixel_is X Y R,G,B TOLERANCE [OUTPUT]
  _near "$(wayland_pixel "$1" "$2" ${5:+"$5"})" "$3" "$4"
}

check_wpixel() {
  local name=$1 x=$2 y=$3 want=$4 tolerance=${5:-1} output=${6:-}
  if _retry _wpixel_is "$x" "$y" "$want" "$tolerance" $output; then
    _pass "$name"
  else
    _fail "$name"
    echo "     got:  $(wayland_pixel "$x" "$y" $output) at $x,$y ${output:-}"
    echo "     want: $want"
  fi
}

# sway lists a new window before it has drawn it and moved the pointer's focus onto it; a button
# pressed in between goes to whatever was there before, as it would for a user who pressed before
# the overlay appeared. A case that presses at once waits for the overlay first. Reading the pixel
# moves the pointer away (_wake_output), so it is put back, as a hand on the mouse would.
shown_under_pointer() {
  check_wpixel "the overlay shown under the pointer at $1,$2" "$1" "$2" "$3"
  pointer_to "$1" "$2"
}
