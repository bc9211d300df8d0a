#!/usr/bin/env bash
# click-watch on a Wayland session: Wayland shows no client another client's presses, so without
# an X server (no XWayland) there is no press monitor: status 1 at once, nothing written, also
# while standard input stays open. With XWayland's display in DISPLAY it watches the presses that
# X clients get, as on X11.
source "$HARNESS"
source "$(dirname "$0")/lib.sh"
source "$SOURCE_DIR/tests/harness/wayland.sh"

start_sway 1
start_helper "$CLICK_WATCH" 100 100 50 50
eventually "Wayland without X: ends by itself while its input stays open" ended "$HELPER_PID"
stop_helper
expect_eq "Wayland without X: status 1" "$RC" 1
expect_eq "Wayland without X: nothing written" "$(cat "$OUT" "$ERR")" ""

start_helper "$CLICK_WATCH" 100 100
stop_helper
expect_eq "Wayland without X, three numbers: still status 2 first" "$RC" 2

# XWayland (an X server beside the compositor, here Xvfb): presses there are watched.
start_xvfb one
start_watch 100 100 50 50
xdotool mousemove 110 130 click 1
wait_for grep -qx "10.0 30.0" "$OUT"
stop_helper
expect_eq "Wayland with XWayland: the press's line" "$(cat "$OUT")" "10.0 30.0"
expect_eq "Wayland with XWayland: status 0 at the end of input" "$RC" 0

finish
