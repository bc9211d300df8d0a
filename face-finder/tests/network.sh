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

# --- The second network against its reference ------------------------------------------------
# The full-range network as the program runs it (on oneDNN, its upsampling path on the resampling
# primitive) against a plain forward pass of the published model (bench/faces/full_range.py, numpy)
# on the same 192x192 pixels: the same maps within float rounding, the same cells above 0.5. The
# fixture: a photo with a face of about 60 px, and the same scaled so it fills the input.
MODEL="$BIN_DIR/../pinned/face_full_range_model/face_detection_full_range.tflite"
# Debian's python3 first: python3-numpy and python3-pil are installed for it.
NUMPY_PYTHON=/usr/bin/python3
[ -x "$NUMPY_PYTHON" ] || NUMPY_PYTHON=python3
if [ -f "$ASTRONAUT" ] && [ -f "$MODEL" ] && "$NUMPY_PYTHON" -c 'import numpy, PIL' 2>/dev/null; then
  convert "$ASTRONAUT" -resize 192x192 -depth 8 PNG24:small.png
  convert "$ASTRONAUT" -crop 256x256+96+0 -resize 192x192 -depth 8 PNG24:close.png
  for f in small close; do
    "$BIN_DIR/face-finder-kernels" --full-range-maps $f.png >$f.maps 2>$f.err
    expect_eq "full range $f: the tool's status" "$?" 0
    expect_eq "full range $f: primitives that are not JIT kernels" \
      "$(awk '$1 == "impl" {print $2}' $f.maps | grep -v '^jit' | sort -u)" ""
    check "full range $f: the maps match the reference pass" "$NUMPY_PYTHON" - "$MODEL" $f.png $f.maps <<'PY'
import os, sys
import numpy as np
from PIL import Image
sys.path.insert(0, os.environ["SOURCE_DIR"] + "/bench/faces")
import full_range
graph = full_range.Graph(sys.argv[1])
pixels = np.asarray(Image.open(sys.argv[2]).convert("RGB"), np.float32) / 127.5 - 1
boxes, logits = full_range.run(graph, pixels[None])
cells = [line.split() for line in open(sys.argv[3]) if line.startswith("cell ")]
ours = np.array([[float(v) for v in c[3:]] for c in cells], np.float32)
order = [int(c[1]) * 48 + int(c[2]) for c in cells]
assert len(order) == 2304 and sorted(order) == list(range(2304)), "not 48x48 cells"
theirs = np.concatenate([logits[0], boxes[0]], axis=1)[order]
worst = float(np.abs(ours - theirs).max())
above = lambda m: set(np.flatnonzero(1 / (1 + np.exp(-m[:, 0])) > 0.5))
print("max abs difference", worst, "cells above 0.5", len(above(theirs)), len(above(ours)))
assert worst < 0.02, worst
assert above(ours) == above(theirs) and above(theirs), "other cells above 0.5"
PY
  done
else
  skip "the second network against its reference" "no photo, model or python3-numpy/PIL"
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

# A crowd of 96-px tiles (a face of about 20 px each), the busiest kind of image for the looks:
# the second network's windows stay within their budget (32 last looks and 8 checks).
if [ -f "$ASTRONAUT" ]; then
  convert "$ASTRONAUT" -resize 96x96 tile.png
  convert -size 1920x1080 xc:gray40 \( tile.png -write mpr:t +delete \) -fill mpr:t \
    -draw 'color 0,0 reset' crowd.png
  kernels crowd.png
  expect_eq "crowd: the tool's status (0: all JIT)" "$KRC" 0
  check "crowd: the second network ran in a batch" \
    sh -c "awk '\$1 == \"pass\" && \$2 > 1 && \$3 == 192 && \$4 == 192' kernels.out | grep -q ."
  windows=$(passes | awk '$3 == 192 && $4 == 192 { n += $2 } END { print n + 0 }')
  check "crowd: at most 40 windows of the second network (ran $windows)" test "$windows" -le 40
  check "crowd: faces found" test "$(awk '$1 == "faces" {print $2}' kernels.out)" -gt 50
fi

finish
