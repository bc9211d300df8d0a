#!/usr/bin/env bash
# face-finder's network end to end. The primitives are watched through face-finder-kernels (the
# detector as the program builds it, run over the same image, telling each primitive's
# implementation and each pass): every one runs on a JIT kernel of this machine, never on a
# reference one, and the passes over an image are bounded in number and in input pixels, however
# many specks of content a large image holds. The program itself answers with one line and status
# 0, and its standard output is that line alone even when the inference library's report is asked
# for in the environment.
# shellcheck source=../../tests/harness/lib.sh
source "$HARNESS"
cd "$TEST_TMP" || exit 1

# The detector's report on an image: implementations, passes, faces (status in KRC).
kernels() {
  "$BIN_DIR/face-finder-kernels" "$1" >kernels.out 2>kernels.err
  KRC=$?
}
implementations() { awk '$1 == "impl" {print $2}' kernels.out; }
passes() { awk '$1 == "pass"' kernels.out; }

# --- Every kind of pass runs on JIT kernels ------------------------------------------------------
# A page with a large face (the whole pass), a small one (the search pass) and a tiny one (second
# looks), on a textured background.
ASTRONAUT=/usr/lib/python3/dist-packages/skimage/data/astronaut.png
if [ -f "$ASTRONAUT" ]; then
  convert -seed 5 -size 1920x1080 plasma:fractal \
    \( "$ASTRONAUT" -resize 15% \) -geometry +300+300 -composite \
    \( "$ASTRONAUT" -resize 40% \) -geometry +900+300 -composite \
    \( "$ASTRONAUT" -resize 180% \) -geometry +1000+100 -composite page.png
  kernels page.png
  expect_eq "page: the tool's status (0: all JIT)" "$KRC" 0
  check "page: convolutions built" test "$(implementations | wc -l)" -gt 0
  expect_eq "page: primitives that are not JIT kernels" \
    "$(implementations | grep -v '^jit' | sort -u)" ""
  check "page: second looks ran in a batch" sh -c "awk '\$1 == \"pass\" && \$2 > 1' kernels.out | grep -q ."
  check "page: the tool found faces" test "$(awk '$1 == "faces" {print $2}' kernels.out)" -gt 0

  # The inference library's report, its JIT dumps and its ISA limit asked for: the program clears
  # them; standard output is the answer alone, one JSON array, and no file appears.
  mkdir quiet && cd quiet || exit 1
  ONEDNN_VERBOSE=2 DNNL_VERBOSE=2 MKLDNN_VERBOSE=2 ONEDNN_VERBOSE_TIMESTAMP=1 ONEDNN_JIT_DUMP=1 \
    DNNL_JIT_DUMP=1 ONEDNN_MAX_CPU_ISA=SSE41 OMP_DISPLAY_ENV=verbose \
    run_helper face-finder ../page.png
  expect_eq "verbose environment: status" "$RC" 0
  expect_eq "verbose environment: standard output is one line" "$(wc -l <"$OUT")" 1
  check "verbose environment: that line is a JSON array of faces" python3 -c '
import json, sys
faces = json.load(open(sys.argv[1]))
assert isinstance(faces, list) and faces, faces' "$OUT"
  expect_eq "verbose environment: standard error" "$(cat "$ERR")" ""
  expect_eq "verbose environment: files written" "$(ls -A)" ""
  cd .. || exit 1
  ONEDNN_VERBOSE=1 run_helper face-finder page.png
  verbose_line=$(cat "$OUT")
  run_helper face-finder page.png
  expect_eq "verbose environment: the same answer as without" "$verbose_line" "$(cat "$OUT")"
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
run_helper face-finder checkers.png
expect_eq "checkers: status" "$RC" 0
expect_eq "checkers: one line" "$(wc -l <"$OUT")" 1
kernels checkers.png
expect_eq "checkers: the tool's status (0: all JIT)" "$KRC" 0
read -r passes pixels < <(passes | awk '{ n += 1; px += $2 * $3 * $4 } END { print n + 0, px + 0 }')
check "checkers: at most 16 passes (ran $passes)" test "$passes" -le 16
check "checkers: at most 2 megapixels of network input (ran $pixels)" test "$pixels" -le 2000000

finish
