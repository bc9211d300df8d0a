#!/usr/bin/env bash
# Under a real window manager (openbox), with a full-screen window of another client on top:
# the overlays still cover it and the press reaches them, not the full-screen window.
source "$HARNESS"
source "$SOURCE_DIR/region-picker/tests/lib.sh"

start_two_monitors
make_manifest "$L=1920x1080:c89664" "$R=1920x1080:336699"

mkdir -p "$TEST_TMP/config"
XDG_CONFIG_HOME="$TEST_TMP/config" spawn openbox --sm-disable >"$TEST_TMP/openbox.log" 2>&1
wm_up() { xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'; }
wait_for wm_up

start_helper "$BIN_DIR/fullscreen-client"
CLIENT_OUT=$OUT CLIENT_PID=$HELPER_PID CLIENT_IN=$HELPER_IN
# The client asks again to be mapped until it is: a window manager still starting up can drop the
# first request.
wait_for grep -q '^ready' "$CLIENT_OUT"
# The client covers its monitor (magenta), the window manager having made it full screen.
check_pixel "the full-screen window is up" 500 500 255,0,255

xdotool mousemove 500 500
start_picker "Drag"
check_pixel "the overlay covers the full-screen window" 500 500 160,120,80
xdotool mousedown 1 mousemove 600 550 mouseup 1
expect_end "a drag over the full-screen window" 0 '{"x":500.0,"y":500.0,"width":100.0,"height":50.0,"scale":1.0}'
check "the full-screen window received no press" bash -c "! grep -q '^press' '$CLIENT_OUT'"
check_pixel "the full-screen window shows again" 500 500 255,0,255

# The client is the helper to stop again (region-picker was the one since).
HELPER_PID=$CLIENT_PID HELPER_IN=$CLIENT_IN
stop_helper
finish
