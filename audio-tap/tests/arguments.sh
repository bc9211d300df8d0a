#!/usr/bin/env bash
# The display-id argument as the application may pass it: what does not convert falls back to the
# main display, what converts must name a monitor (by the atom of its name), and only the first
# argument counts.
source "$HARNESS"
source "$(dirname "$0")/lib.sh"
start_xvfb two
start_pulse
LEFT=$(xlsatoms -name L | cut -f1)
RIGHT=$(xlsatoms -name R | cut -f1)
UNUSED=$((RIGHT + 1000))

# "READY" or "ERROR display" for each argument list (one argument per line of the case).
while IFS='|' read -r want args; do
  mapfile -t argv < <(printf '%b' "$args")
  first_line "${argv[@]}"
  expect_eq "arguments [${#argv[@]}] $(printf "%q " "${argv[@]}"): $want" "$LINE" "$want"
done <<CASES
READY|
READY|\n
READY|abc
READY|7x
READY| $RIGHT
READY|0x10
READY|+
READY|-
READY|-1
READY|-$RIGHT
READY|4294967296
READY|99999999999999999999
READY|$LEFT
READY|+$RIGHT
READY|000$RIGHT
READY|$RIGHT\n$UNUSED
ERROR display|$UNUSED\n$RIGHT
ERROR display|-0
ERROR display|-000
ERROR display|4294967295
CASES

finish
