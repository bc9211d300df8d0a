#!/usr/bin/env bash
# face-finder's network end to end, watched through oneDNN's own report of each primitive it runs
# (ONEDNN_VERBOSE): every one runs on a JIT kernel of this machine, never on a reference one, and
# the passes over an image are bounded in number and in input pixels, however many specks of
# content a large image holds. The answer stays one line with status 0.
# shellcheck source=../../tests/harness/lib.sh
source "$HARNESS"
cd "$TEST_TMP" || exit 1

# The verbose lines of the primitives run (not those built), without the answer's line.
executed() { grep ',exec,' "$OUT" || true; }
answer() { grep -v '^onednn_verbose' "$OUT" || true; }

# --- Every kind of pass runs on JIT kernels ------------------------------------------------------
# A page with a large face (the whole pass), a small one (the search pass) and a tiny one (second
# looks), on a textured background.
ASTRONAUT=/usr/lib/python3/dist-packages/skimage/data/astronaut.png
if [ -f "$ASTRONAUT" ]; then
  convert -seed 5 -size 1920x1080 plasma:fractal \
    \( "$ASTRONAUT" -resize 15% \) -geometry +300+300 -composite \
    \( "$ASTRONAUT" -resize 40% \) -geometry +900+300 -composite \
    \( "$ASTRONAUT" -resize 180% \) -geometry +1000+100 -composite page.png
  ONEDNN_VERBOSE=1 run_helper face-finder page.png
  expect_eq "page: status" "$RC" 0
  check "page: faces found" test "$(answer)" != "[]"
  check "page: convolutions ran" test "$(executed | grep -c ',convolution,')" -gt 0
  expect_eq "page: primitives that are not JIT kernels" \
    "$(executed | awk -F, '$5 !~ /^jit/ {print $4 ":" $5}' | sort -u)" ""
  check "page: second looks ran in a batch" sh -c "grep -q ',mb[0-9]*[02-9]_ic3' '$OUT'"
else
  skip "JIT kernels" "python3-skimage is not installed"
fi

# --- Bounded work -------------------------------------------------------------------------------
# Flat grey with a 16x16 checker every 80 px: thousands of specks of content, each a region of
# its own. The passes (one per run of the first, 3-channel convolution) stay few and their input
# small: at most 16 passes, 2 megapixels of network input in all.
python3 - <<'PY'
import struct, zlib
def png(path, width, height, rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0)
    z = zlib.compressobj(9)
    data = b"".join(z.compress(b"\0" + rows(y)) for y in range(height)) + z.flush()
    open(path, "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", data) + chunk(b"IEND", b""))
def checkers(width):
    flat = bytes([128]) * width
    def square(y):
        row = bytearray(flat)
        for x0 in range(0, width - 16, 80):
            for x in range(16):
                row[x0 + x] = 255 if (x + y) % 2 else 0
        return bytes(row)
    cache = {}
    def rows(y):
        if y % 80 >= 16:
            return flat
        key = y % 80
        if key not in cache:
            cache[key] = square(key)
        return cache[key]
    return rows
png("checkers.png", 3840, 2160, checkers(3840))
PY
ONEDNN_VERBOSE=1 run_helper face-finder checkers.png
expect_eq "checkers: status" "$RC" 0
expect_eq "checkers: one line" "$(answer | wc -l)" 1
read -r passes pixels < <(executed | awk -F, '/,convolution,/ && /_ic3oc/ {
    match($0, /mb[0-9]+/); mb = substr($0, RSTART + 2, RLENGTH - 2)
    match($0, /_ih[0-9]+/); ih = substr($0, RSTART + 3, RLENGTH - 3)
    match($0, /_iw[0-9]+/); iw = substr($0, RSTART + 3, RLENGTH - 3)
    n += 1; px += mb * ih * iw }
  END { print n + 0, px + 0 }')
check "checkers: at most 16 passes (ran $passes)" test "$passes" -le 16
check "checkers: at most 2 megapixels of network input (ran $pixels)" test "$pixels" -le 2000000

finish
