#!/usr/bin/env bash
# The Wayland outputs against a real compositor (headless sway): logical positions and sizes,
# scales and ids, as the compositor's own tool reports them; the id computed from the name as the
# manual pages tell a caller to.
source "$HARNESS"
source "$SOURCE_DIR/tests/harness/wayland.sh"
PRINT="$BIN_DIR/wayland-print-desktop"

start_sway 2
swaycmd output HEADLESS-1 mode 1280x720 position 0 0 scale 1
swaycmd output HEADLESS-2 mode 1600x1000 position 1280 0 scale 2
expect_eq "two outputs, one at scale 2: logical sizes, the one at the origin main" "$("$PRINT")" \
  "$(output_id HEADLESS-1) HEADLESS-1 0 0 1280 720 1 primary
$(output_id HEADLESS-2) HEADLESS-2 1280 0 800 500 2
main HEADLESS-1"

swaycmd output HEADLESS-1 position 800 0
swaycmd output HEADLESS-2 position 0 0 scale 1.25
expect_eq "a fractional scale; the main output is the one at the origin" "$("$PRINT")" \
  "$(output_id HEADLESS-1) HEADLESS-1 800 0 1280 720 1
$(output_id HEADLESS-2) HEADLESS-2 0 0 1280 800 1.25 primary
main HEADLESS-2"

# The same ids from what swaymsg shows of the outputs.
names=$(swaymsg -s "$SWAYSOCK" -t get_outputs | python3 -c 'import json, sys
print(" ".join(o["name"] for o in json.load(sys.stdin)))')
expect_eq "the compositor names the same outputs" "$names" "HEADLESS-1 HEADLESS-2"

WAYLAND_DISPLAY="$TEST_TMP/no-such-socket" "$PRINT" >/dev/null 2>&1
expect_eq "no compositor: status 1" "$?" 1

finish
