#!/usr/bin/env bash
# Faults of the input: status 2 with nothing on either stream and nothing shown; entries that
# the faults do not reach.
source "$HARNESS"
source "$SOURCE_DIR/region-picker/tests/lib.sh"

start_two_monitors
GOOD=$(python3 "$MANIFEST_TOOL" "1=8x8:00ff00" | sed 's/.*"png":"\([^"]*\)".*/\1/')

# faulty NAME MANIFEST-TEXT: the picker refuses it with status 2, silently, showing nothing.
faulty() {
  local name=$1
  printf '%s' "$2" >"$MANIFEST"
  run_helper_on_manifest
  expect_eq "$name: status" "$RC" 2
  expect_eq "$name: output" "$(cat "$OUT")" ""
  expect_eq "$name: standard error" "$(cat "$ERR")" ""
}
ONE_SHOTS=0
run_helper_on_manifest() {
  ONE_SHOTS=$((ONE_SHOTS + 1))
  OUT="$TEST_TMP/picker-out.$ONE_SHOTS"
  ERR="$TEST_TMP/picker-err.$ONE_SHOTS"
  timeout 20 "$PICKER" hint <"$MANIFEST" >"$OUT" 2>"$ERR"
  RC=$?
}
both() { printf '[{"id":%s,"png":"%s"},{"id":%s,"png":"%s"}%s]' "$L" "$1" "$R" "$2" "${3:-}"; }

faulty "empty input" ""
faulty "an object" "{}"
faulty "a string" '"[]"'
faulty "no entries" "[]"
faulty "trailing text" "$(both "$GOOD" "$GOOD") x"
faulty "an id as text" "$(both "$GOOD" "$GOOD" ',{"id":"7","png":""}')"
faulty "a negative id" "$(both "$GOOD" "$GOOD" ',{"id":-7,"png":""}')"
faulty "a fractional id" "$(both "$GOOD" "$GOOD" ',{"id":7.5,"png":""}')"
faulty "an id above 4294967295" "$(both "$GOOD" "$GOOD" ',{"id":4294967296,"png":""}')"
faulty "png not text" "$(both "$GOOD" "$GOOD" ',{"id":7,"png":7}')"
faulty "a monitor without an entry" "[{\"id\":$L,\"png\":\"$GOOD\"}]"
faulty "invalid base64" "$(both "$GOOD" "not*base64")"
faulty "base64 with a line break" "$(both "$GOOD" "${GOOD:0:8}\\n${GOOD:8}")"
faulty "base64 without its padding" "$(both "$GOOD" "Zm9vYg")"
faulty "bytes that are no image" "$(both "$GOOD" "Zm9vYmFy")"
faulty "the first entry of a monitor is bad, a later one good" \
  "$(both "$GOOD" "Zm9vYmFy" ",{\"id\":$R,\"png\":\"$GOOD\"}")"
# A PNG header that declares 100000 x 100000 pixels, and nothing after it.
HUGE=$(python3 -c 'import base64,struct,zlib
h=struct.pack(">IIBBBBB",100000,100000,8,6,0,0,0)
print(base64.b64encode(b"\x89PNG\r\n\x1a\n"+struct.pack(">I",13)+b"IHDR"+h+struct.pack(">I",zlib.crc32(b"IHDR"+h))).decode())')
faulty "an image that declares a huge size" "$(both "$GOOD" "$HUGE")"
python3 -c 'import sys; sys.stdout.write("[" * 5000000)' >"$MANIFEST"
run_helper_on_manifest
expect_eq "deeply nested: status" "$RC" 2

# A huge manifest (200 MB of base64 in an ignored member, and one bad id at the end): refused,
# with memory in proportion to the input.
python3 - "$L" "$R" "$GOOD" >"$MANIFEST" <<'PY'
import sys
l, r, good = sys.argv[1:4]
sys.stdout.write('[{"id":%s,"png":"%s","junk":"' % (l, good))
chunk = "QUJD" * 262144
for _ in range(200):
    sys.stdout.write(chunk)
sys.stdout.write('"},{"id":%s,"png":"%s"},{"id":"x","png":""}]' % (r, good))
PY
size_kb=$(($(stat -c %s "$MANIFEST") / 1024))
/usr/bin/time -f %M -o "$TEST_TMP/rss" "$PICKER" <"$MANIFEST" >"$TEST_TMP/huge.out" 2>"$TEST_TMP/huge.err"
expect_eq "huge manifest: status" "$?" 2
rss_kb=$(tail -n 1 "$TEST_TMP/rss")
# Memory is an optimised build's figure: a checked build keeps freed blocks in quarantine.
if ! ldd "$PICKER" | grep -q libasan; then
  check "huge manifest: peak memory ${rss_kb} KiB for ${size_kb} KiB of input" test "$rss_kb" -lt $((size_kb * 3 / 2))
fi
expect_eq "huge manifest: standard error" "$(cat "$TEST_TMP/huge.err")" ""

# No display at all, and a display that cannot be reached.
printf '%s' "$(both "$GOOD" "$GOOD")" >"$MANIFEST"
(unset DISPLAY; run_helper_on_manifest; echo "$RC" >"$TEST_TMP/nodisplay")
expect_eq "no display: status" "$(cat "$TEST_TMP/nodisplay")" 2
(DISPLAY=:9999; run_helper_on_manifest; echo "$RC" >"$TEST_TMP/baddisplay")
expect_eq "an unreachable display: status" "$(cat "$TEST_TMP/baddisplay")" 2

# A display server that fails before the overlays are mapped: nothing was shown, so status 2,
# silently. Silent from the start (after the 5-second bound), gone in the middle of the connection
# handshake, gone at the first window the picker makes (the monitors already read). Gone at the
# first map request instead: the overlays may have reached the screen, so it is a cancel.
while IFS='|' read -r mode name status; do
  start_x_cut "$mode"
  DISPLAY=$CUT_DISPLAY run_helper_on_manifest
  expect_eq "$name: status" "$RC" "$status"
  expect_eq "$name: output" "$(cat "$OUT")" ""
  expect_eq "$name: standard error" "$(cat "$ERR")" ""
done <<'CASES'
silent|a display server that never answers|2
setup|a display server gone during the handshake|2
1|a display server gone at the first window|2
8|a display server gone at the first map|0
CASES

# Entries of monitors that are not there are never decoded; members other than id and png are
# ignored; 1.0 is a whole number.
printf '[{"id":5,"png":"not base64 at all"},{"id":%s.0,"png":"%s","scale":2,"x":{"y":[null]}},{"id":%s,"png":"%s"}]' \
  "$L" "$GOOD" "$R" "$GOOD" >"$MANIFEST"
xdotool mousemove 500 500
start_picker
xdotool key Escape
expect_end "an absent display's bad entry is ignored" 0 ''

# A server without RandR: the whole screen is one monitor, of id 0.
start_xvfb one -extension RANDR
printf '[{"id":0,"png":"%s"}]' "$GOOD" >"$MANIFEST"
MONITORS=1
xdotool mousemove 100 100
start_picker
xdotool mousedown 1 mousemove 200 200 mouseup 1
expect_end "no RandR: one monitor of id 0" 0 '{"x":100.0,"y":100.0,"width":100.0,"height":100.0,"scale":1.0}'

finish
