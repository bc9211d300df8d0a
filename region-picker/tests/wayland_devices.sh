#!/usr/bin/env bash
# On Wayland a seat's pointer and keyboard can come after the overlays are up (a mouse plugged in;
# on GNOME a remote-desktop session's virtual devices, the only ones a headless session has): the
# overlays take them as they come.
source "$HARNESS"
source "$SOURCE_DIR/region-picker/tests/wayland_lib.sh"

start_sway 2 --no-input
A=$(output_id HEADLESS-1)
B=$(output_id HEADLESS-2)
make_manifest "$A=1280x720:c89664" "$B=1280x720:336699"
start_wayland_picker "hint"
check_wpixel "shown before the seat has devices" 100 600 160,120,80 2
start_test_input
pointer_to 100 100
press 1
pointer_to 1400 200
release 1
expect_end "a drag with a pointer that came later, across the outputs" 0 \
  '{"x":100.0,"y":100.0,"width":1300.0,"height":100.0,"scale":1.0}'

start_wayland_picker "hint"
press_keys 1
expect_end "Escape on the keyboard that came before this run" 0 ''
finish
