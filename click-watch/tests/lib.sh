# Helpers of the click-watch end-to-end tests; source after the harness.
#
# Each wait is proven from outside the process: that click-watch watches, by the X server's own
# word (it records for that process); that a press reached the server, by a window that received
# it; that a press was handled, by the line it gives, or, for a press that gives none, by the line
# of a later press (the server passes presses on in order) or, where no press can give a line,
# by the process having gone idle.

CLICK_WATCH="$BIN_DIR/click-watch"

# True once the X server records for process PID: from then on every press is passed on to it,
# whether it has read it yet or not.
recording() {
  "$BIN_DIR/x-record-clients" | grep -qx "$1"
}

# start_watch ARGS: click-watch via start_helper, returning once it watches (a failure if it does
# not come to watch in time).
start_watch() {
  start_helper "$CLICK_WATCH" "$@"
  wait_for recording "$HELPER_PID"
}

# start_recorder GEOMETRY: an x-recorder window there, which receives every press on it (unless
# another client holds the pointer grabbed); sets REC_PID, REC_IN, REC_OUT.
start_recorder() {
  start_helper "$BIN_DIR/x-recorder" "$1"
  REC_PID=$HELPER_PID REC_IN=$HELPER_IN REC_OUT=$OUT
  wait_for grep -qx ready "$REC_OUT"
}

# stop_recorder: ends the x-recorder by the end of its input, as stop_helper does (the helper
# started last stays the one stop_helper stops, and RC stays as it was).
stop_recorder() {
  local pid=$HELPER_PID in=$HELPER_IN rc=${RC:-}
  HELPER_PID=$REC_PID HELPER_IN=$REC_IN
  stop_helper
  HELPER_PID=$pid HELPER_IN=$in RC=$rc
}

# click BUTTON X Y: one press and release at root position (X, Y).
click() {
  xdotool mousemove "$2" "$3" click "$1"
}

presses_of() {  # presses_of FILE: how many "press" lines an x-recorder has written
  grep -c '^press' "$1"
}
# pressed_since FILE COUNT TEXT: the recorder has more than COUNT presses, the last being TEXT.
pressed_since() {
  [ "$(presses_of "$1")" -gt "$2" ] && last_press_is "$1" "$3"
}

# press BUTTON X Y: a click that the recorder's window has received: it reached the X server, and
# the server has passed it on to every watcher.
press() {
  local before
  before=$(presses_of "$REC_OUT")
  click "$1" "$2" "$3"
  wait_for pressed_since "$REC_OUT" "$before" "press $1 $2 $3"
}

lines_of() {  # lines_of FILE: its number of whole lines
  wc -l <"$1"
}
has_lines() {  # has_lines FILE COUNT
  [ "$(lines_of "$1")" -ge "$2" ]
}

# press_for_line BUTTON X Y: a press that must give a line on $OUT; returns once one more line came
# (a failure if none comes in time).
press_for_line() {
  local before
  before=$(lines_of "$OUT")
  press "$@"
  wait_for has_lines "$OUT" $((before + 1))
}

# True once every thread of PID sleeps and stays asleep for 0.2 s without using the processor:
# whatever woke it last has been dealt with. (For what cannot be shown by a line.)
idle() {
  local before after
  before=$(_activity "$1") || return 1
  sleep 0.2
  after=$(_activity "$1") || return 1
  [ "$before" = "$after" ] && ! grep -qv '^S ' <<<"$after"
}
_activity() {  # _activity PID: "STATE UTIME STIME" of each of its threads
  local stat fields found=no
  for stat in /proc/"$1"/task/*/stat; do
    read -r stat <"$stat" || return 1
    read -r -a fields <<<"${stat##*) }"
    echo "${fields[0]} ${fields[11]} ${fields[12]}"
    found=yes
  done
  [ "$found" = yes ]
}

# last_line_is FILE TEXT
last_line_is() {
  [ -s "$1" ] && [ "$(tail -n 1 "$1")" = "$2" ]
}

# last_press_is FILE TEXT: the last "press" line of an x-recorder's output
last_press_is() {
  [ "$(grep '^press' "$1" | tail -n 1)" = "$2" ]
}
