# The Wayland part of the end-to-end harness: source it after lib.sh.
#   start_sway [OUTPUTS [--no-input]]  a private headless sway (pixman renderer, no input devices) with OUTPUTS
#                         outputs (default 2), with no XWayland; exports WAYLAND_DISPLAY (an absolute
#                         path) and SWAYSOCK, unsets DISPLAY, sets SWAY_PID; stopped by its PID
#                         when the script ends. sway refuses to run as root: run as root, the
#                         harness starts it as the user helpers-wayland (made by scripts/setup.sh
#                         test), and the programs under test, still root, reach its socket.
#                         A headless sway has no input devices: the test tool wayland-test-input
#                         adds a virtual pointer and keyboard, and the functions below drive them.
#                         With --no-input the seat stays without devices until start_test_input.
#   swaycmd ARGS...       swaymsg ARGS... quietly; non-zero when sway refuses the command
#   pointer_to X Y        moves the pointer to the layout position (X, Y) as a mouse does (a held
#                         button drags)
#   press N / release N   button N (1 left, 2 middle, 3 right) goes down / up
#   press_keys CODE...    presses and releases keys (Linux key codes: 1 Escape, 30 A)
#   Each returns once sway has handled it.
#   screenshot FILE [OUTPUT]  grim's screenshot of the whole layout (or of one output) as PNG
#   output_id NAME        an output's display id, computed from its name as the manual pages say
#                         (the rule in a shell of its own, not the programs' code)

SWAY_USER=${SWAY_USER:-helpers-wayland}

output_id() {
  python3 -c 'import sys
h = 2166136261
for b in sys.argv[1].encode():
    h = ((h ^ b) * 16777619) % 2**32
print(h)' "$1"
}

start_sway() {
  local outputs=${1:-2} rt="$TEST_TMP/wayland-runtime" config="$TEST_TMP/sway.config"
  mkdir -p "$rt"
  chmod 700 "$rt"
  printf '%s\n' 'xwayland disable' 'default_border none' 'focus_follows_mouse no' \
    'seat * hide_cursor 0' >"$config"
  local -a as_user=()
  if [ "$(id -u)" = 0 ]; then
    if ! id "$SWAY_USER" >/dev/null 2>&1; then
      echo "harness: no user $SWAY_USER to run sway as (scripts/setup.sh test makes it)" >&2
      exit 1
    fi
    chmod 711 "$TEST_TMP"
    chown "$SWAY_USER" "$rt" "$config"
    as_user=(setpriv --reuid="$SWAY_USER" --regid="$(id -g "$SWAY_USER")" --init-groups)
  fi
  unset DISPLAY
  spawn "${as_user[@]}" env -i PATH=/usr/bin:/bin HOME="$rt" XDG_RUNTIME_DIR="$rt" \
    WLR_BACKENDS=headless WLR_HEADLESS_OUTPUTS="$outputs" WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
    sway -c "$config" >"$TEST_TMP/sway.log" 2>&1
  SWAY_PID=$SPAWNED_PID
  _sway_up() {
    local sock
    for sock in "$rt"/sway-ipc.*.sock; do [ -S "$sock" ] && SWAYSOCK=$sock; done
    [ -n "${SWAYSOCK:-}" ] && [ -S "$rt/wayland-1" ] && swaymsg -s "$SWAYSOCK" -t get_version >/dev/null
  }
  SWAYSOCK=
  if ! _retry _sway_up; then
    echo "harness: sway did not start" >&2
    cat "$TEST_TMP/sway.log" >&2
    exit 1
  fi
  export SWAYSOCK WAYLAND_DISPLAY="$rt/wayland-1"
  [ "${2:-}" = --no-input ] || start_test_input
}

start_test_input() {
  local fifo="$TEST_TMP/input.fifo"
  mkfifo "$fifo"
  exec {INPUT_FD}<>"$fifo"  # read and write: opening it waits for no other end
  (
    _drop_helper_fds
    exec "$BIN_DIR/wayland-test-input" hold <&"$INPUT_FD" >"$TEST_TMP/input.out"
  ) &  # its own redirections: a command sent to the background reads /dev/null otherwise
  _PIDS+=("$!")
  _HELPER_FDS+=("$INPUT_FD")  # not inherited by the programs started later
  _INPUT_SEQ=1                # the lines the tool has written once the last command is done
  if ! _retry grep -q ready "$TEST_TMP/input.out"; then
    echo "harness: no virtual input devices in sway" >&2
    exit 1
  fi
}

_input_done() { [ "$(wc -l <"$TEST_TMP/input.out")" -ge "$_INPUT_SEQ" ]; }
_input() {
  _INPUT_SEQ=$((_INPUT_SEQ + 1))
  echo "$*" >&"$INPUT_FD"
  wait_for _input_done
}

# The active outputs, one a line: "NAME X Y WIDTH HEIGHT" (logical).
output_rects() {
  swaymsg -s "$SWAYSOCK" -t get_outputs | python3 -c 'import json, sys
for o in json.load(sys.stdin):
    if o.get("active"):
        r = o["rect"]
        print(o["name"], r["x"], r["y"], r["width"], r["height"])'
}

# The size of the layout: the outputs' bounding box, whose top-left corner sway keeps at 0, 0.
layout_size() {
  output_rects | awk '{ if ($2 + $4 > w) w = $2 + $4; if ($3 + $5 > h) h = $3 + $5 } END { print w, h }'
}

# sway 1.7 on the headless backend shows a client's new frames on an output only when the cursor
# (drawn by sway itself) comes onto it: before reading pixels of an output the harness puts the
# cursor in that output's bottom-right corner, away from the pixels the tests look at. The move is
# a warp: the client sees no motion of a held button.
OUTPUT_RECTS=  # known until the outputs change (swaycmd forgets it)
_wake_output() {  # _wake_output NAME, or _wake_output X Y: the output of that name or point
  [ -n "$OUTPUT_RECTS" ] || OUTPUT_RECTS=$(output_rects)
  local corner
  if [ $# -eq 1 ]; then
    corner=$(awk -v n="$1" '$1 == n { print $2 + $4 - 1, $3 + $5 - 1 }' <<<"$OUTPUT_RECTS")
  else
    corner=$(awk -v x="$1" -v y="$2" '$2 <= x && x < $2 + $4 && $3 <= y && y < $3 + $5 {
      print $2 + $4 - 1, $3 + $5 - 1; exit }' <<<"$OUTPUT_RECTS")
  fi
  [ -n "$corner" ] && swaymsg -s "$SWAYSOCK" seat - cursor set $corner >/dev/null
}

LAYOUT_SIZE=  # known until the outputs change (swaycmd forgets it)
pointer_to() {
  [ -n "$LAYOUT_SIZE" ] || LAYOUT_SIZE=$(layout_size)
  _input move "$1" "$2" $LAYOUT_SIZE
}
press() { _input press "$1"; }
release() { _input release "$1"; }
press_keys() { _input key "$@"; }

swaycmd() {
  LAYOUT_SIZE=
  OUTPUT_RECTS=
  swaymsg -s "$SWAYSOCK" "$@" >/dev/null
}

# wayland_pixel X Y [OUTPUT]: the colour of one pixel as "R,G,B": of the layout at its point (X, Y),
# or, with OUTPUT, of that output's own device pixel (X, Y).
wayland_pixel() {
  local ppm="$TEST_TMP/pixel.ppm"
  if [ $# -gt 2 ]; then
    _wake_output "$3"
    grim -o "$3" -t ppm "$ppm" 2>/dev/null || return 1
    python3 - "$ppm" "$1" "$2" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
fields, pos = [], 0
while len(fields) < 4:  # magic, width, height, maximum, each after blanks
    while data[pos:pos + 1].isspace():
        pos += 1
    start = pos
    while not data[pos:pos + 1].isspace():
        pos += 1
    fields.append(data[start:pos])
width = int(fields[1])
at = pos + 1 + (int(sys.argv[3]) * width + int(sys.argv[2])) * 3
print(",".join(str(b) for b in data[at:at + 3]))
PY
  else
    _wake_output "$1" "$2"
    grim -g "$1,$2 1x1" -s 1 -t ppm - 2>/dev/null | tail -c 3 | od -An -tu1 | awk '{print $1","$2","$3}'
  fi
}

screenshot() {
  if [ $# -gt 1 ]; then grim -o "$2" "$1"; else grim "$1"; fi
}
