#!/usr/bin/env bash
# wheel-nudge on a Wayland session: Wayland lets no client post input, so without an X server
# (no XWayland) it is refused as an X server without the permission is, with the same message and
# status; with XWayland's display in DISPLAY it posts to the X clients as on X11.
source "$HARNESS"
source "$SOURCE_DIR/tests/harness/wayland.sh"

PERMISSION='Разрешите Zelvo управление в настройках macOS → Конфиденциальность и безопасность → Универсальный доступ.'

start_sway 1
while IFS='|' read -r name args; do
  eval "set -- $args"
  run_helper wheel-nudge "$@"
  expect_eq "Wayland without X, $name: status 2" "$RC" 2
  check "Wayland without X, $name: the permission message" cmp -s "$ERR" <(printf '%s\n' "$PERMISSION")
  check "Wayland without X, $name: no output" test ! -s "$OUT"
done <<'CASES'
a scroll|100 200 -120
malformed numbers|abc '' 1.5
CASES

run_helper wheel-nudge 100
expect_eq "Wayland without X, a short command line: still the usage error first" "$RC" 1

# XWayland (an X server beside the compositor, here Xvfb): the scroll is posted there.
start_xvfb one
run_helper wheel-nudge 100 200 -120
expect_eq "Wayland with XWayland: posted, status 0" "$RC" 0
check "Wayland with XWayland: nothing written" test ! -s "$ERR" -a ! -s "$OUT"

finish
