# Shared harness of the end-to-end tests. Source it from a test script:
#   source "$HARNESS"
# It gives:
#   start_xvfb [two] [ARGS]  a private Xvfb on a free display (two monitors side by side with "two",
#                         one with "one"; further ARGS go to Xvfb, e.g. -extension RECORD);
#                         exports DISPLAY, sets XVFB_PID; stopped by its PID when the script ends
#   start_pulse           a private PulseAudio with a null sink "sysaudio" as the default sink;
#                         exports PULSE_SERVER and friends; stopped by its PID when the script ends
#   run_helper PROG ARGS  runs a one-shot program with a pipe (already at end of file) as standard
#                         input; sets RC, and OUT / ERR to the paths of its standard output / error
#   start_helper [--input FILE] PROG ARGS  starts a long-running program with a pipe as standard
#                         input that stays open (sets HELPER_IN, its write fd), or with FILE as
#                         standard input; sets HELPER_PID, OUT, ERR
#   stop_helper           closes that pipe (end of file), if any, and waits for the program, for up
#                         to $WAIT_TIMEOUT seconds (a failure after that); sets RC
#   spawn CMD...          runs CMD in the background (as the helpers and servers are), without the
#                         other helpers' standard-input pipes; sets SPAWNED_PID
#   ended PID             true once PID has ended (gone, or a zombie waiting for us)
#   since_boot            hundredths of a second since boot into SINCE_BOOT: the clock to time a
#                         test by, as the wall clock can step while it runs
#   wait_for CMD...       retries CMD for up to $WAIT_TIMEOUT seconds (default 10); running out of
#                         time is a failure, recorded and printed, and wait_for returns non-zero
#   eventually NAME CMD...  as wait_for, but a pass or a failure under NAME
#   check NAME CMD...     runs CMD; records a pass or a failure under NAME
#   expect_eq NAME GOT WANT
#   skip NAME REASON      records NAME as skipped and prints why; it is no pass
#   finish                prints "N passed, M failed, K skipped" and ends the script: status 0 only
#                         when nothing failed and at least one check ran
# A test script must reach finish: one that ends any other way (an error, an exit, falling off its
# end) fails, whatever its status. Checks made in subshells count as well. A script that uses the
# servers and helpers without checking anything (a benchmark) sets HARNESS_NO_CHECKS=1 before
# sourcing this file, and then needs no finish.
# Nothing here kills a process by name: every server and helper is stopped by its own PID.

set -u
: "${BIN_DIR:?BIN_DIR must name the folder of the built programs}"

TEST_TMP=$(mktemp -d "${TMPDIR:-/tmp}/helpers-e2e.XXXXXX")
_PIDS=()        # every process started here, stopped at the end unless already waited for
_HELPER_FDS=()  # write ends of the helpers' standard inputs, held by this shell alone
# One line per outcome ("pass", "fail" or "skip"): a file, so that subshells' checks count too.
_RESULTS="$TEST_TMP/.results"
: >"$_RESULTS"
_FINISHED=no
WAIT_TIMEOUT=${WAIT_TIMEOUT:-10}

# True when PID is still a child of this shell (a PID reaped long ago may name another process).
_ours() {
  local stat parent
  read -r stat 2>/dev/null <"/proc/$1/stat" || return 1
  stat=${stat##*) }  # the fields after the command name: state, parent, ...
  read -r _ parent _ <<<"$stat"
  [ "$parent" = "$$" ]
}

_without() {  # _without VALUE ITEMS...: the items other than VALUE
  local v=$1 item
  shift
  for item in "$@"; do [ "$item" = "$v" ] || printf '%s\n' "$item"; done
}

_cleanup() {
  local pid
  for pid in "${_PIDS[@]}"; do
    if _ours "$pid"; then kill "$pid" 2>/dev/null || true; fi
  done
  for pid in "${_PIDS[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$TEST_TMP"
}

_pass() {
  echo pass >>"$_RESULTS"
  echo "ok   $1"
}
_fail() {
  echo fail >>"$_RESULTS"
  echo "FAIL $1"
}
_count() { grep -cx "$1" "$_RESULTS"; }
_summary() { echo "$(_count pass) passed, $(_count fail) failed, $(_count skip) skipped"; }

_on_exit() {
  local status=$?
  if [ "$_FINISHED" = no ] && [ "${HARNESS_NO_CHECKS:-0}" != 1 ]; then
    echo "FAIL the script ended (status $status) before finish"
    echo fail >>"$_RESULTS"
    _summary
    [ "$status" -ne 0 ] || status=1
  fi
  _cleanup
  exit "$status"
}
trap _on_exit EXIT
trap 'exit 130' INT TERM

ended() {
  local stat
  read -r stat 2>/dev/null <"/proc/$1/stat" || return 0
  stat=${stat##*) }
  [ "${stat%% *}" = Z ]
}

_drop_helper_fds() {
  local fd
  for fd in "${_HELPER_FDS[@]}"; do exec {fd}>&-; done
}

spawn() {
  (
    _drop_helper_fds
    exec "$@"
  ) &
  SPAWNED_PID=$!
  _PIDS+=("$SPAWNED_PID")
}

# Waits count since_boot, not bash's SECONDS: the wall clock was seen to step seconds forward in
# the middle of a test.
since_boot() {
  local up _
  read -r up _ </proc/uptime
  SINCE_BOOT=$((10#${up/./}))
}

# _retry CMD...: wait_for without the failure, for the harness's own waits that handle time-outs.
_retry() {
  since_boot
  local deadline=$((SINCE_BOOT + WAIT_TIMEOUT * 100))
  until "$@" 2>/dev/null; do
    since_boot
    if [ "$SINCE_BOOT" -ge "$deadline" ]; then return 1; fi
    sleep 0.02
  done
}

wait_for() {
  _retry "$@" && return 0
  _fail "waited ${WAIT_TIMEOUT} s in vain for: $*"
  return 1
}

eventually() {
  local name=$1
  shift
  if _retry "$@"; then
    _pass "$name"
  else
    _fail "$name (not within ${WAIT_TIMEOUT} s)"
    return 1
  fi
}

start_xvfb() {
  local layout=${1:-one} size=1920x1080x24
  [ $# -gt 0 ] && shift
  [ "$layout" = two ] && size=3840x1080x24
  local dfile="$TEST_TMP/xvfb.display"
  : >"$dfile"
  spawn Xvfb -displayfd 3 -screen 0 "$size" -nolisten tcp -noreset "$@" 3>"$dfile" >"$TEST_TMP/xvfb.log" 2>&1
  XVFB_PID=$SPAWNED_PID
  if ! _retry test -s "$dfile"; then
    echo "harness: Xvfb did not start" >&2
    cat "$TEST_TMP/xvfb.log" >&2
    exit 1
  fi
  export DISPLAY=":$(tr -d '\n' <"$dfile")"
  if [ "$layout" = two ]; then
    xrandr --setmonitor L 1920/508x1080/286+0+0 screen >/dev/null
    xrandr --setmonitor R 1920/508x1080/286+1920+0 none >/dev/null
  fi
}

start_pulse() {
  local dir="$TEST_TMP/pulse"
  mkdir -p "$dir"
  export PULSE_RUNTIME_PATH="$dir" PULSE_STATE_PATH="$dir" PULSE_CONFIG_PATH="$dir"
  export PULSE_COOKIE="$dir/cookie" PULSE_SERVER="unix:$dir/native"
  spawn pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --disallow-exit \
    -L "module-native-protocol-unix socket=$dir/native auth-anonymous=1 auth-cookie-enabled=0" \
    -L "module-null-sink sink_name=sysaudio norewinds=1 format=float32le rate=48000 channels=2" \
    >"$TEST_TMP/pulse.log" 2>&1
  PULSE_PID=$SPAWNED_PID
  if ! _retry pactl info >/dev/null; then
    echo "harness: PulseAudio did not start" >&2
    cat "$TEST_TMP/pulse.log" >&2
    exit 1
  fi
  pactl set-default-sink sysaudio
}

# A bare name is a built program; a path is used as it is.
_helper_path() {
  case $1 in
    */*) echo "$1" ;;
    *) echo "$BIN_DIR/$1" ;;
  esac
}

_RUN=0
run_helper() {
  local prog
  prog=$(_helper_path "$1")
  shift
  _RUN=$((_RUN + 1))
  OUT="$TEST_TMP/out.$_RUN"
  ERR="$TEST_TMP/err.$_RUN"
  : | (
    _drop_helper_fds
    exec "$prog" "$@"
  ) >"$OUT" 2>"$ERR"
  RC=${PIPESTATUS[1]}
}

start_helper() {
  local prog input=""
  if [ "$1" = --input ]; then
    input=$2
    shift 2
  fi
  prog=$(_helper_path "$1")
  shift
  _RUN=$((_RUN + 1))
  OUT="$TEST_TMP/out.$_RUN"
  ERR="$TEST_TMP/err.$_RUN"
  HELPER_IN=""
  if [ -n "$input" ]; then
    # Its own redirections: a command sent to the background reads /dev/null otherwise.
    (
      _drop_helper_fds
      exec "$prog" "$@" <"$input" >"$OUT" 2>"$ERR"
    ) &
    HELPER_PID=$!
    _PIDS+=("$HELPER_PID")
    return 0
  fi
  local fifo="$TEST_TMP/stdin.$_RUN"
  mkfifo "$fifo"
  # The pipe is opened in the child: opening it here would wait for a writer that is not there yet.
  (
    _drop_helper_fds
    exec "$prog" "$@" <"$fifo" >"$OUT" 2>"$ERR"
  ) &
  HELPER_PID=$!
  _PIDS+=("$HELPER_PID")
  exec {HELPER_IN}>"$fifo"
  _HELPER_FDS+=("$HELPER_IN")
}

stop_helper() {
  if [ -n "$HELPER_IN" ]; then
    exec {HELPER_IN}>&-
    mapfile -t _HELPER_FDS < <(_without "$HELPER_IN" "${_HELPER_FDS[@]}")
  fi
  if ! _retry ended "$HELPER_PID"; then
    _fail "$(basename "$(readlink "/proc/$HELPER_PID/exe")") did not end at the end of its input"
    kill -KILL "$HELPER_PID" 2>/dev/null
  fi
  wait "$HELPER_PID"
  RC=$?
  mapfile -t _PIDS < <(_without "$HELPER_PID" "${_PIDS[@]}")
}

check() {
  local name=$1
  shift
  if "$@"; then
    _pass "$name"
  else
    _fail "$name"
    return 1
  fi
}

expect_eq() {
  local name=$1 got=$2 want=$3
  if [ "$got" = "$want" ]; then
    _pass "$name"
  else
    _fail "$name"
    echo "     got:  $(printf '%q' "$got")"
    echo "     want: $(printf '%q' "$want")"
    return 1
  fi
}

skip() {
  echo skip >>"$_RESULTS"
  echo "skip $1: $2"
}

finish() {
  local passed failed
  passed=$(_count pass)
  failed=$(_count fail)
  _FINISHED=yes
  if [ $((passed + failed)) -eq 0 ]; then
    echo "FAIL no check ran"
    echo fail >>"$_RESULTS"
    failed=1
  fi
  _summary
  [ "$failed" -eq 0 ] && exit 0
  exit 1
}

# --- PipeWire's pulse server (audio-tap's tests) ---
#   start_pipewire        a private PipeWire (pipewire, wireplumber and pipewire-pulse on a private
#                         D-Bus session bus) with a null sink "sysaudio" as the default sink; exports
#                         PULSE_SERVER and friends as start_pulse does; sets PIPEWIRE_PULSE_PID and
#                         WIREPLUMBER_PID;
#                         returns 1 (after saying why) when it cannot be started
start_pipewire() {
  local dir="$TEST_TMP/pipewire"
  mkdir -p "$dir" && chmod 700 "$dir"
  export XDG_RUNTIME_DIR="$dir" XDG_CONFIG_HOME="$dir/config" XDG_STATE_HOME="$dir/state"
  export XDG_DATA_HOME="$dir/data" PIPEWIRE_RUNTIME_DIR="$dir" DISABLE_RTKIT=1
  export PULSE_RUNTIME_PATH="$dir/pulse" PULSE_STATE_PATH="$dir/pulse" PULSE_CONFIG_PATH="$dir/pulse"
  export PULSE_COOKIE="$dir/pulse/cookie" PULSE_SERVER="unix:$dir/pulse/native"
  spawn dbus-daemon --session --nofork --address="unix:path=$dir/bus" >"$TEST_TMP/dbus.log" 2>&1
  _retry test -S "$dir/bus" || { echo "harness: no D-Bus session bus" >&2; return 1; }
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/bus"
  spawn pipewire >"$TEST_TMP/pipewire.log" 2>&1
  _retry test -S "$dir/pipewire-0" || { echo "harness: PipeWire did not start" >&2; return 1; }
  spawn wireplumber >"$TEST_TMP/wireplumber.log" 2>&1
  WIREPLUMBER_PID=$SPAWNED_PID
  spawn pipewire-pulse >"$TEST_TMP/pipewire-pulse.log" 2>&1
  PIPEWIRE_PULSE_PID=$SPAWNED_PID
  _retry pactl info >/dev/null || { echo "harness: pipewire-pulse did not start" >&2; return 1; }
  pactl load-module module-null-sink sink_name=sysaudio format=float32le rate=48000 channels=2 >/dev/null
  # The default is kept by the session manager: it takes it once it has seen the sink.
  _default_is_sysaudio() { pactl set-default-sink sysaudio && [ "$(pactl get-default-sink)" = sysaudio ]; }
  _retry _default_is_sysaudio || { echo "harness: no default sink under PipeWire" >&2; return 1; }
}

# --- An X display that goes wrong on purpose (tests/tools/x-cut.py) ---
#   start_x_cut MODE      a display on top of the harness's Xvfb that serves every client by MODE:
#                         "silent" (takes the connection, never answers), "setup" (hangs up right
#                         after the connection handshake) or a request opcode (hangs up at the
#                         client's first request of it); sets CUT_DISPLAY, the DISPLAY to give
start_x_cut() {
  local ready="$TEST_TMP/x-cut.$1.display"
  rm -f "$ready"
  spawn python3 "$(dirname "${BASH_SOURCE[0]}")/../tools/x-cut.py" "$1" "$ready"
  if ! _retry test -s "$ready"; then
    echo "harness: x-cut.py did not start" >&2
    exit 1
  fi
  CUT_DISPLAY=$(cat "$ready")
}
