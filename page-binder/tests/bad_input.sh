#!/usr/bin/env bash
# page-binder end to end: bad arguments, bad images and bad output paths. Each gives its
# message and status, and the output path is left exactly as it was, with no file beside it.
# shellcheck source=../../tests/harness/lib.sh
source "$HARNESS"
CRAFT="$SOURCE_DIR/page-binder/tests/craft.py"
cd "$TEST_TMP" || exit 1

USAGE="Usage: page-binder <output.pdf> <image1> ..."
CREATE="Failed to create PDF"
IMAGE="Could not read an image for PDF export"

# expect_failure NAME MESSAGE: the last run ended with status 1 and exactly that line.
expect_failure() {
  expect_eq "$1: status" "$RC" 1
  expect_eq "$1: message" "$(cat "$ERR"; echo .)" "$2
."
  expect_eq "$1: nothing on stdout" "$(wc -c <"$OUT")" 0
}

# run_traced [PREFIX...] -- ARGS: as run_helper page-binder ARGS, run through PREFIX under strace;
# the files it opened are listed in $TEST_TMP/opened. (A sanitizer's leak check cannot run
# under a tracer: it is left to the untraced runs.)
run_traced() {
  local prefix=()
  while [ "$1" != -- ]; do prefix+=("$1"); shift; done
  shift
  _RUN=$((_RUN + 1))
  OUT="$TEST_TMP/out.$_RUN"
  ERR="$TEST_TMP/err.$_RUN"
  # "?": a call this processor's kernel does not have (open, on some) is no error.
  : | ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" strace -f -qq -e trace='?open,openat,?openat2' \
    -o "$TEST_TMP/trace" "${prefix[@]}" "$BIN_DIR/page-binder" "$@" >"$OUT" 2>"$ERR"
  RC=${PIPESTATUS[1]}
  sed -n 's/.*open[a-z0-9]*([^"]*"\([^"]*\)".*/\1/p' "$TEST_TMP/trace" >"$TEST_TMP/opened"
}
# never_opened NAME FILE: the last traced run did not open FILE.
# (The trace must show the program's own start, its C library, to count.)
never_opened() {
  check "$1" bash -c "grep -q 'libc\.so' '$TEST_TMP/opened' && ! grep -qxF '$2' '$TEST_TMP/opened'"
}

convert -seed 7 -size 64x48 plasma:fractal -depth 8 PNG24:good.png
convert good.png -quality 90 good.jpg

# --- Arguments ------------------------------------------------------------------------------
mkdir out
run_helper page-binder
expect_failure "no arguments" "$USAGE"
run_helper page-binder out/doc.pdf
expect_failure "only the output" "$USAGE"
expect_eq "usage: nothing created" "$(ls -A out)" ""

# --- Images that cannot be used -------------------------------------------------------------
: >empty.png
head -c $(($(stat -c %s good.png) / 2)) good.png >truncated.png
head -c $(($(stat -c %s good.jpg) / 2)) good.jpg >truncated.jpg
echo "not an image at all" >text.png
mkdir folder.png
python3 "$CRAFT" png-header zero_width.png 0 30
python3 "$CRAFT" png-header zero_height.png 30 0
python3 "$CRAFT" png-header huge.png 2000000 2000000
python3 "$CRAFT" png-header large_declared.png 60000 60000
python3 "$CRAFT" png-header lying_header.png 10000 10000
python3 "$CRAFT" bad-zlib good.png bad_zlib.png
# A chunk checksum that does not match.
python3 - <<'PY'
data = bytearray(open("good.png", "rb").read())
at = data.find(b"IDAT") + 10
data[at] ^= 0xFF
open("bad_crc.png", "wb").write(bytes(data))
PY
# JPEG with its entropy-coded data cut off but an end marker appended.
python3 - <<'PY'
data = open("good.jpg", "rb").read()
sos = data.find(b"\xff\xda")
open("cut_scan.jpg", "wb").write(data[:sos + 40] + b"\xff\xd9")
PY

# Files that declare one size and would make another, far larger, on decoding: a HEIC grid or
# alpha grid over a tiny image, a HEIC tile coded far larger than it and its grid declare, a GIF
# frame far beyond its canvas, a TIFF tile far beyond its image, a WebP frame far beyond its
# canvas. A few hundred bytes each, a few thousand for the coded tile.
convert -size 32x24 xc:red PNG24:red.png
heif-enc -q 50 red.png -o red.heic >/dev/null
python3 "$CRAFT" heic-grid red.heic grid_bomb.heic 65535 65535
python3 "$CRAFT" heic-grid red.heic alpha_grid_bomb.heic 32 24 65535 65535
python3 "$CRAFT" heic-grid red.heic with_alpha.heic 32 24 32 24
convert -size 4096x4096 xc:red PNG24:big_red.png
heif-enc -p preset=ultrafast -q 10 big_red.png -o big_red.heic >/dev/null
python3 "$CRAFT" heic-tile big_red.heic coded_tile_bomb.heic 32 24
python3 "$CRAFT" gif frame_bomb.gif 4 4 16000 16000
python3 "$CRAFT" tiff-tile tile_bomb.tif 16 16 16384 16384
python3 "$CRAFT" webp-frame frame_bomb.webp 4 4 16384 16384
bombs=(grid_bomb.heic alpha_grid_bomb.heic coded_tile_bomb.heic frame_bomb.gif tile_bomb.tif frame_bomb.webp)

echo previous >out/keep.pdf
for bad in "${bombs[@]}" missing.png empty.png truncated.png truncated.jpg text.png folder.png zero_width.png \
  zero_height.png huge.png large_declared.png lying_header.png bad_zlib.png bad_crc.png cut_scan.jpg; do
  # The bad image second of three: the third is never looked at.
  run_helper page-binder out/keep.pdf good.png "$bad" third.png
  expect_failure "$bad" "$IMAGE"
  run_traced -- out/keep.pdf good.png "$bad" third.png
  never_opened "$bad: third image never opened" third.png
  expect_eq "$bad: previous output kept" "$(cat out/keep.pdf)" previous
  expect_eq "$bad: no file left beside it" "$(ls -A out)" keep.pdf
done

# Refused without making the larger image: the run stays about as small as a run on a good
# image (the sanitizer build is larger all round).
/usr/bin/time -f %M -o mem.txt "$BIN_DIR/page-binder" out/good.pdf good.png 2>/dev/null
good_kb=$(tail -1 mem.txt)
for bad in "${bombs[@]}"; do
  /usr/bin/time -f %M -o mem.txt "$BIN_DIR/page-binder" out/keep.pdf "$bad" 2>/dev/null
  check "$bad: no more memory than for a good image" test "$(tail -1 mem.txt)" -lt $((good_kb + 65536))
done
rm -f out/good.pdf
# The same HEIC with a fitting alpha grid is usable.
run_helper page-binder out/alpha.pdf with_alpha.heic
expect_eq "alpha grid: status" "$RC" 0
rm -f out/alpha.pdf

run_helper page-binder out/fresh.pdf good.png missing.png
expect_failure "first run fails" "$IMAGE"
expect_eq "no output made on failure" "$(ls -A out)" keep.pdf

# --- Output paths where no document can be made ------------------------------------------------
# In each case no image is opened.
mkdir -p locked
chmod 0555 locked
echo previous >readonly.pdf
chmod 0444 readonly.pdf
for case in "out:a directory" "out/:a directory with a slash" "nowhere/doc.pdf:a missing folder" \
  ":an empty path"; do
  path=${case%%:*}
  run_helper page-binder "$path" good.png
  expect_failure "${case#*:}" "$CREATE"
  run_traced -- "$path" good.png
  never_opened "${case#*:}: no image opened" good.png
done
expect_eq "directory output: untouched" "$(ls -A out)" keep.pdf
# Permissions bind only an ordinary user, so these run as nobody.
chmod 0777 "$TEST_TMP"
as_nobody=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
run_as_nobody() {
  run_helper "$TEST_TMP/nobody-page-binder" "$1" good.png
  expect_failure "$2" "$CREATE"
  run_traced "${as_nobody[@]}" -- "$1" good.png
  never_opened "$2: no image opened" good.png
}
# A program the harness can run as nobody.
printf '#!/bin/sh\nexec %s %q "$@"\n' "${as_nobody[*]}" "$BIN_DIR/page-binder" >nobody-page-binder
chmod +x nobody-page-binder
run_as_nobody locked/doc.pdf "an unwritable folder"
expect_eq "unwritable folder: nothing in it" "$(ls -A locked)" ""
run_as_nobody readonly.pdf "a file that may not be written"
expect_eq "read-only file: kept" "$(cat readonly.pdf)" previous

# --- Stopped part-way ------------------------------------------------------------------------
# Told to stop while it works through many pages, a run takes its temporary file along.
convert -seed 3 -size 1500x1000 xc: +noise Random -alpha set -channel A +noise Random +channel \
  PNG32:noise.png
pages=()
for _ in $(seq 200); do pages+=(noise.png); done
start_helper page-binder out/keep.pdf "${pages[@]}"
eventually "stopped: document begun" compgen -G 'out/.keep.pdf.*.tmp'
kill -TERM "$HELPER_PID"
stop_helper
expect_eq "stopped: ended by the signal" "$RC" 143
expect_eq "stopped: previous output kept" "$(cat out/keep.pdf)" previous
expect_eq "stopped: no file left beside it" "$(ls -A out)" keep.pdf

# --- Writing fails part-way ----------------------------------------------------------------
run_helper page-binder /dev/full good.png
expect_failure "a full device" "$CREATE"
# A file-size limit stops the document half-written: the write fails like any other, and the
# previous output stays as it was.
convert -size 600x400 plasma:fractal -depth 8 PNG24:big.png
(
  ulimit -f 16
  run_helper page-binder out/keep.pdf big.png big.png
  echo "$RC" >rc.txt
  cp "$ERR" err.txt
)
expect_eq "size limit: status" "$(cat rc.txt)" 1
expect_eq "size limit: message" "$(cat err.txt)" "$CREATE"
expect_eq "size limit: previous output kept" "$(cat out/keep.pdf)" previous
expect_eq "size limit: no file left beside it" "$(ls -A out)" keep.pdf
# The CPU-time limit (its soft one: the hard one is a kill that nothing can catch) ends the
# run as a stop signal does.
(
  ulimit -S -t 1
  run_helper page-binder out/keep.pdf "${pages[@]}"
  echo "$RC" >rc.txt
)
expect_eq "time limit: ended by the signal" "$(cat rc.txt)" $((128 + $(kill -l XCPU)))
expect_eq "time limit: previous output kept" "$(cat out/keep.pdf)" previous
expect_eq "time limit: no file left beside it" "$(ls -A out)" keep.pdf

finish
