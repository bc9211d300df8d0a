#!/usr/bin/env bash
# audio-tap's display ids on a Wayland session (headless sway, no X): the id of an output is
# computed from its name as the manual page says, and ids no output has are refused.
source "$HARNESS"
source "$(dirname "$0")/lib.sh"
source "$SOURCE_DIR/tests/harness/wayland.sh"
start_sway 2
start_pulse

for name in HEADLESS-1 HEADLESS-2; do
  first_line "$(output_id "$name")"
  expect_eq "output $name by its id: READY" "$LINE" "READY"
  expect_eq "output $name by its id: status 0" "$RC" 0
done

first_line
expect_eq "no id: the main output, READY" "$LINE" "READY"

for id in 0 "$(output_id HEADLESS-3)"; do
  first_line "$id"
  expect_eq "id $id names no output: ERROR display" "$LINE" "ERROR display"
  expect_eq "id $id names no output: status 1" "$RC" 1
done

# Forced to X11 on a session without X: the displays cannot be listed.
HELPERS_WINDOW_SYSTEM=x11 first_line
expect_eq "forced to X11 without X: ERROR unavailable" "$LINE" "ERROR unavailable"

# The compositor gone: no displays to list.
WAYLAND_DISPLAY="$TEST_TMP/no-such-socket" first_line
expect_eq "no compositor: ERROR unavailable" "$LINE" "ERROR unavailable"

finish
