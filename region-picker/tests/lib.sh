# Shared by region-picker's end-to-end scripts: source it after the harness.
#   start_two_monitors      the two-monitor Xvfb (with the arguments in $XVFB_ARGS as well); sets L
#                           and R, the ids of its left and right monitors
#   monitor_id NAME         the id of a RandR monitor (the atom of its name)
#   make_manifest ENTRY...  writes a manifest (see manifest.py) to $MANIFEST
#   start_picker ARGS...    runs region-picker on $MANIFEST in the background (the harness's
#                           start_helper, the manifest file as standard input) and waits until its
#                           overlays are mapped (one per monitor); sets PICKER_PID (= HELPER_PID),
#                           OUT, ERR
#   end_picker              waits for region-picker to end (stop_helper); sets RC (a failure when
#                           it does not)
#   pixel X Y               the colour of a root-window pixel, as "R,G,B"
#   wait_pixel X Y R,G,B [TOLERANCE]  waits until that pixel has that colour, each channel within 1
#   check_pixel NAME X Y R,G,B [TOLERANCE]  the same, recorded as a check
#   expect_end NAME STATUS OUTPUT  checks the status, standard output and an empty standard error
#   expect_orphan_end NAME [BEFORE_KILL]  region-picker on $MANIFEST, its parent killed by
#                           orphan.py (after the shell commands BEFORE_KILL), ends on its own,
#                           silent with status 0

PICKER="$BIN_DIR/region-picker"
MANIFEST_TOOL="$SOURCE_DIR/region-picker/tests/manifest.py"
MANIFEST="$TEST_TMP/manifest.json"
MONITORS=${MONITORS:-2}

monitor_id() { xlsatoms -n "$1" | cut -f1; }

start_two_monitors() {
  local extra
  read -ra extra <<<"${XVFB_ARGS:-}"
  start_xvfb two "${extra[@]}"
  L=$(monitor_id L)
  R=$(monitor_id R)
}

make_manifest() { python3 "$MANIFEST_TOOL" "$@" >"$MANIFEST"; }

# The mapped overlays of this run (those of a run that has just ended may not be gone yet).
overlay_windows() { xdotool search --onlyvisible --pid "$PICKER_PID" --name '^region-picker$' 2>/dev/null; }
_overlays_up() { [ "$(overlay_windows | wc -l)" -ge "$MONITORS" ]; }

start_picker() {
  start_helper --input "$MANIFEST" "$PICKER" "$@"
  PICKER_PID=$HELPER_PID
  _retry _overlays_up || _fail "region-picker showed no overlays"
  return 0
}

end_picker() { stop_helper; }

pixel() {
  local hex
  hex=$(import -window root -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null | grep -o '#[0-9A-Fa-f]\{6\}' | head -n 1)
  [ -n "$hex" ] && printf '%d,%d,%d\n' "0x${hex:1:2}" "0x${hex:3:2}" "0x${hex:5:2}"
}

_near() {  # _near R,G,B R,G,B [TOLERANCE]
  local a b i t=${3:-1}
  IFS=, read -ra a <<<"$1"
  IFS=, read -ra b <<<"$2"
  [ ${#a[@]} -eq 3 ] || return 1
  for i in 0 1 2; do
    [ $((a[i] - b[i])) -le "$t" ] && [ $((b[i] - a[i])) -le "$t" ] || return 1
  done
}

_pixel_is() { _near "$(pixel "$1" "$2")" "$3" "${4:-1}"; }
wait_pixel() { _retry _pixel_is "$@"; }

# check_pixel NAME X Y R,G,B [TOLERANCE]: the pixel has that colour (each channel within 1, or
# TOLERANCE), waiting a moment for a repaint.
check_pixel() {
  local name=$1
  shift
  if wait_pixel "$@"; then
    _pass "$name"
  else
    _fail "$name"
    echo "     got:  $(pixel "$1" "$2") at $1,$2"
    echo "     want: $3"
  fi
}

expect_end() {
  local name=$1 status=$2 output=$3
  end_picker
  expect_eq "$name: status" "$RC" "$status"
  expect_eq "$name: output" "$(cat "$OUT")" "$output"
  expect_eq "$name: standard error" "$(cat "$ERR")" ""
}

expect_orphan_end() {
  local name=$1 status seconds
  shift
  read -r status seconds < <(python3 "$SOURCE_DIR/region-picker/tests/orphan.py" "$PICKER" "$MANIFEST" \
    "$TEST_TMP/orphan.out" "$TEST_TMP/orphan.err" "$@")
  # orphan.py gives it 10 s and then reports it "running". The watchdog looks once a second; what
  # follows is the exit, which in the sanitizer build runs the leak check (seconds on a busy
  # machine), so the time is shown, not bounded tighter.
  expect_eq "$name: ended on its own, status 0 ($seconds s after the kill)" "$status" 0
  expect_eq "$name: output" "$(cat "$TEST_TMP/orphan.out")" ""
  expect_eq "$name: standard error" "$(cat "$TEST_TMP/orphan.err")" ""
}
