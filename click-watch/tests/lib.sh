# Helpers of the click-watch end-to-end tests; source after the harness.

CLICK_WATCH="$BIN_DIR/click-watch"

# True once PID waits in the watch loop: blocked in poll/ppoll on two descriptors (standard input
# and the press monitor). Start-up waits on one descriptor only, so this is the moment from which
# every press is seen.
watching() {
  local call
  read -r -a call <"/proc/$1/syscall" || return 1
  [[ ${call[0]} == 7 || ${call[0]} == 271 ]] && [[ ${call[2]} == 0x2 ]]
}

# True while PID is blocked reading standard input and nothing else (the display has gone).
reading_input_only() {
  local call
  read -r -a call <"/proc/$1/syscall" || return 1
  [[ ${call[0]} == 0 && ${call[1]} == 0x0 ]]
}

# How often PID has gone to sleep waiting for something; an idle watcher sleeps once.
sleeps_of() {
  awk '$1 == "voluntary_ctxt_switches:" {print $2}' "/proc/$1/status"
}

# True once PID has woken since it had slept COUNT times and is back in its loop: whatever woke
# it, such as a recorded press, has been handled.
handled_since() {
  [ "$(sleeps_of "$1")" -gt "$2" ] && watching "$1"
}

# press_and_wait PID BUTTON X Y: a click, returning once the click-watch PID has handled it.
press_and_wait() {
  local pid=$1 before
  before=$(sleeps_of "$pid")
  click "$2" "$3" "$4"
  wait_for handled_since "$pid" "$before" || echo "press at $3,$4 not handled in time" >&2
}

# start_watch ARGS: click-watch via start_helper, returning once it watches.
start_watch() {
  start_helper "$CLICK_WATCH" "$@"
  wait_for watching "$HELPER_PID" || echo "click-watch did not start watching" >&2
}

# click BUTTON X Y: one press and release at root position (X, Y).
click() {
  xdotool mousemove "$2" "$3" click "$1"
}

# last_line_is FILE TEXT
last_line_is() {
  [ -s "$1" ] && [ "$(tail -n 1 "$1")" = "$2" ]
}

# last_press_is FILE TEXT: the last "press" line of an x-recorder's output
last_press_is() {
  [ "$(grep '^press' "$1" | tail -n 1)" = "$2" ]
}
