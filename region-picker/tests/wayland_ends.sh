#!/usr/bin/env bash
# The ends of a run on Wayland that the user does not choose, and the faults before anything is
# shown: as on X11, silent with status 0 once the overlays are up, status 2 before.
source "$HARNESS"
source "$SOURCE_DIR/region-picker/tests/wayland_lib.sh"

start_sway 2
A=$(output_id HEADLESS-1)
B=$(output_id HEADLESS-2)
make_manifest "$A=1280x720:c89664" "$B=1280x720:336699"

# Faults of the input or of the session: status 2, nothing on either stream.
faults() {
  local name=$1
  shift
  env "$@" "$PICKER" hint <"$MANIFEST" >"$TEST_TMP/fault.out" 2>"$TEST_TMP/fault.err"
  expect_eq "$name: status 2" "$?" 2
  expect_eq "$name: nothing written" "$(cat "$TEST_TMP/fault.out" "$TEST_TMP/fault.err")" ""
}
faults "no compositor at WAYLAND_DISPLAY" WAYLAND_DISPLAY="$TEST_TMP/no-such-socket"
faults "forced to X11 without an X server" HELPERS_WINDOW_SYSTEM=x11
make_manifest "$A=1280x720:c89664" "12345=1280x720:336699"
faults "no manifest entry for the second output"

# The windows are asked for before the screenshots decode and each look is painted as its
# screenshot is decoded: a screenshot that is not an image still leaves nothing shown, however far
# the other output's look has come.
python3 "$SOURCE_DIR/region-picker/tests/sway_window_events.py" "$TEST_TMP/windows.log" &
WATCH_PID=$!
_retry grep -q subscribed "$TEST_TMP/windows.log" || _fail "no subscription to sway's window events"
not_images=(
  "the second output's screenshot not an image|$A=2560x1440:c89664 $B=raw:Zm9vYmFy"
  "the first output's screenshot not an image|$A=raw:Zm9vYmFy $B=2560x1440:336699"
)
for case in "${not_images[@]}"; do
  read -ra entries <<<"${case#*|}"
  make_manifest "${entries[@]}"
  faults "${case%%|*}"
done
make_manifest "$A=1280x720:c89664" "$B=1280x720:336699"
start_wayland_picker "hint"  # the watch sees a run that shows its overlays
press_keys 1
expect_end "a run that shows, after them" 0 ''
_retry grep -q "^new $PICKER_PID\$" "$TEST_TMP/windows.log" || _fail "the watch saw no window of a run that showed"
kill "$WATCH_PID"
wait "$WATCH_PID" 2>/dev/null
expect_eq "a screenshot that is not an image: no window ever mapped" \
  "$(grep '^new ' "$TEST_TMP/windows.log" | grep -cv "^new $PICKER_PID\$")" 0

# Another client's full-screen window underneath: a first run's overlays.
start_wayland_picker "below"
BELOW_PID=$PICKER_PID BELOW_OUT=$OUT BELOW_ERR=$ERR
make_manifest "$A=1280x720:00ff00" "$B=1280x720:336699"
start_wayland_picker "above"
check_wpixel "in front of another client's full-screen window" 100 600 0,204,0
pointer_to 100 100
press 1
pointer_to 200 200
release 1
expect_end "in front of a full-screen window: the drag" 0 \
  '{"x":100.0,"y":100.0,"width":100.0,"height":100.0,"scale":1.0}'
PICKER_PID=$BELOW_PID HELPER_PID=$BELOW_PID OUT=$BELOW_OUT ERR=$BELOW_ERR
press_keys 1
expect_end "the window underneath, cancelled" 0 ''
make_manifest "$A=1280x720:c89664" "$B=1280x720:336699"

# The outputs change while the overlays are up.
changes=(
  "a mode changed|output HEADLESS-2 mode 1024x768"
  "a scale changed|output HEADLESS-1 scale 2"
  "an output moved|output HEADLESS-2 position 0 800"
)
# (sway 1.7 keeps a headless output when told to disable it, and cannot unplug one: an output
# taken away is not among these.)
for change in "${changes[@]}"; do
  name=${change%%|*}
  read -ra command <<<"${change#*|}"
  OUTPUT_RECTS=
  MONITORS=$(output_rects | wc -l)
  start_wayland_picker "hint"
  swaycmd "${command[@]}"
  expect_end "$name" 0 ''
done
swaycmd output HEADLESS-2 mode 1280x720 position 1280 0
swaycmd output HEADLESS-1 scale 1 position 0 0
MONITORS=2

# The parent killed: noticed by the 1-second watchdog.
expect_orphan_end "parent killed"

# An output plugged in.
start_wayland_picker "hint"
swaycmd create_output
expect_end "an output added" 0 ''

# The compositor killed while the overlays are up.
OUTPUT_RECTS=
MONITORS=$(output_rects | wc -l)
make_manifest "$A=1280x720:c89664" "$B=1280x720:336699" "$(output_id HEADLESS-3)=1280x720:336699"
start_wayland_picker "hint"
pointer_to 100 100
press 1
kill "$SWAY_PID"
expect_end "the compositor gone in the middle of a drag" 0 ''

finish
