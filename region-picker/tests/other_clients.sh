#!/usr/bin/env bash
# Other clients in the overlay's way: grabs another client holds, windows that appear above the
# overlays after them (an override-redirect popup, one that raises itself, one that raises itself
# back every time, a managed window under a real window manager).
source "$HARNESS"
source "$SOURCE_DIR/region-picker/tests/lib.sh"

OTHER="$BIN_DIR/other-client"
OVERLAY=160,120,80  # the veiled colour of the left monitor's image

start_two_monitors
make_manifest "$L=1920x1080:c89664" "$R=1920x1080:336699"

# start_other PROGRAM ARGS...: another client in the background; its standard input is OTHER_IN,
# its output OTHER_OUT (the picker's OUT, ERR, HELPER_PID and HELPER_IN stay as they are, so that
# end_picker still ends the picker). stop_other ends it.
start_other() {
  local out=${OUT:-} err=${ERR:-} pid=${HELPER_PID:-} in=${HELPER_IN:-}
  start_helper "$@"
  OTHER_PID=$HELPER_PID OTHER_IN=$HELPER_IN OTHER_OUT=$OUT
  OUT=$out ERR=$err HELPER_PID=$pid HELPER_IN=$in
}
stop_other() {
  local pid=${HELPER_PID:-} in=${HELPER_IN:-}
  HELPER_PID=$OTHER_PID HELPER_IN=$OTHER_IN
  stop_helper
  HELPER_PID=$pid HELPER_IN=$in
}
said() { grep -q "^$1\$" "$OTHER_OUT"; }

# Both grabs held by another client for good: nobody can reach the overlays, so the run gives up
# as a cancellation.
xdotool mousemove 500 500
start_other "$OTHER" grab
wait_for said grabbed
start_picker "hint"
expect_end "both grabs held by another client for good" 0 ''

stop_other

# The pointer held for a while after the overlays show (the keyboard is free, so the user can still
# reach them and the run goes on), then let go: the picker takes the pointer then (a probing client
# finds both held).
start_other "$OTHER" grab pointer
wait_for said grabbed
start_picker "hint"
check_pixel "the overlay shows while another client holds the pointer" 500 500 $OVERLAY
echo release >&"$OTHER_IN"
wait_for said released
probe() { [ "$("$OTHER" probe)" = "pointer held keyboard held" ]; }
eventually "a pointer let go by another client is taken afterwards" probe
xdotool mousedown 1 mousemove 600 550 mouseup 1
expect_end "a drag once the pointer is taken" 0 '{"x":500.0,"y":500.0,"width":100.0,"height":50.0,"scale":1.0}'
stop_other

# A popup shown while the overlays are up, and one from before that raises itself.
start_other "$OTHER" popup 1000 300 300 300
EARLY_PID=$OTHER_PID EARLY_IN=$OTHER_IN EARLY_OUT=$OTHER_OUT
wait_for said mapped
check_pixel "the popup is up" 1100 400 0,255,0
start_picker "hint"
check_pixel "the overlay covers the popup from before" 1100 400 $OVERLAY
start_other "$OTHER" popup 400 400 300 300
wait_for said mapped
check_pixel "a popup mapped over the overlay is covered again" 500 500 $OVERLAY
OTHER_PID=$EARLY_PID OTHER_IN=$EARLY_IN OTHER_OUT=$EARLY_OUT
echo raise >&"$OTHER_IN"
wait_for said raised
check_pixel "a popup that raises itself is covered again" 1100 400 $OVERLAY
xdotool key Escape
expect_end "escape after the popups" 0 ''
stop_other
stop_other

# A window that raises itself back each time it is covered: the overlay takes the top again at a
# falling rate instead of restacking as fast as the two can (thousands of times a second).
start_picker "hint"
start_other "$OTHER" fight 400 400 300 300
wait_for grep -q '^second 3 ' "$OTHER_OUT"
raises=$(sed -n 's/^second 3 raises //p' "$OTHER_OUT")
check "a window that fights for the top is outraised at a bounded rate ($raises raises in 3 s)" \
  test "$raises" -le 30
check "the overlay did take the top back" test "$raises" -ge 1
xdotool key Escape
expect_end "escape while a window fights for the top" 0 ''
stop_other

# Under a window manager: a managed window mapped while the overlays are up (it asks for full
# screen, as a presentation or a video player would).
mkdir -p "$TEST_TMP/config"
XDG_CONFIG_HOME="$TEST_TMP/config" spawn openbox --sm-disable >"$TEST_TMP/openbox.log" 2>&1
wm_up() { xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'; }
wait_for wm_up
xdotool mousemove 500 500
start_picker "hint"
start_other "$BIN_DIR/fullscreen-client"
wait_for said ready
check_pixel "a managed window mapped over the overlay is covered again" 500 500 $OVERLAY
xdotool mousedown 1 mousemove 600 550 mouseup 1
expect_end "a drag after a managed window was mapped" 0 \
  '{"x":500.0,"y":500.0,"width":100.0,"height":50.0,"scale":1.0}'
check "the managed window received no press" bash -c "! grep -q '^press' '$OTHER_OUT'"
stop_other

finish
