#!/usr/bin/env bash
# readDesktop against a real server: the monitors, their ids (the atoms of their names) and the
# main display, as the server's own tools report them.
source "$HARNESS"
PRINT="$BIN_DIR/x11-print-desktop"

atom() { xlsatoms -n "$1" | cut -f1; }

start_xvfb one
expect_eq "one screen: its automatic monitor, the main one though not primary" "$("$PRINT")" \
  "$(atom screen) screen 0 0 1920 1080
main screen"

start_xvfb two
expect_eq "two monitors, none primary: the first is main" "$("$PRINT")" \
  "$(atom L) L 0 0 1920 1080
$(atom R) R 1920 0 1920 1080
main L"

xrandr --delmonitor R >/dev/null
xrandr --setmonitor '*R' 1920/508x1080/286+1920+0 none >/dev/null
got=$("$PRINT")
expect_eq "the primary monitor is main wherever it is listed" "$(tail -n 1 <<<"$got")" "main R"
expect_eq "the primary monitor is marked" "$(grep -c ' primary$' <<<"$got")" 1

start_xvfb one -extension RANDR
expect_eq "no RandR: the whole screen as one monitor" "$("$PRINT")" \
  "0  0 0 1920 1080 primary
main "

unset DISPLAY
"$PRINT" >/dev/null 2>&1
expect_eq "no display: status 1" "$?" 1

finish
