# The Wayland part of the end-to-end harness: source it after lib.sh.
#   start_sway [OUTPUTS]  a private headless sway (pixman renderer, no input devices) with OUTPUTS
#                         outputs (default 2), with no XWayland; exports WAYLAND_DISPLAY (an absolute
#                         path) and SWAYSOCK, unsets DISPLAY, sets SWAY_PID; stopped by its PID
#                         when the script ends. sway refuses to run as root: run as root, the
#                         harness starts it as the user helpers-wayland (made by scripts/setup.sh
#                         test), and the programs under test, still root, reach its socket.
#   swaycmd ARGS...       swaymsg ARGS... quietly; non-zero when sway refuses the command
#   pointer_to X Y        moves the pointer to the layout position (X, Y) and waits for sway to
#                         have done it
#   screenshot FILE [OUTPUT]  grim's screenshot of the whole layout (or of one output) as PNG

SWAY_USER=${SWAY_USER:-helpers-wayland}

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
}

swaycmd() { swaymsg -s "$SWAYSOCK" "$@" >/dev/null; }

_pointer_at() {
  # sway reports no pointer position; a seat command that succeeds after the move suffices, as
  # sway handles one client's commands in order.
  swaymsg -s "$SWAYSOCK" -t get_seats >/dev/null
}
pointer_to() {
  swaycmd seat - cursor set "$1" "$2" && _pointer_at
}

screenshot() {
  if [ $# -gt 1 ]; then grim -o "$2" "$1"; else grim "$1"; fi
}
