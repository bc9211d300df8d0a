#!/usr/bin/env bash
# face-finder end to end on photos that Debian packages ship: the hand-labelled faces are found
# (IoU >= 0.5), boxes are measured from the top-left corner, face-free images give "[]", and the
# answer is one compact line with nothing on standard error and status 0.
# shellcheck source=../../tests/harness/lib.sh
source "$HARNESS"
FACES="$SOURCE_DIR/face-finder/tests/faces.py"
LABELS="$SOURCE_DIR/face-finder/tests/labels.txt"
cd "$TEST_TMP" || exit 1

quiet_and_zero() {
  expect_eq "$1: status" "$RC" 0
  expect_eq "$1: nothing on stderr" "$(wc -c <"$ERR")" 0
}

# --- Labelled faces ---------------------------------------------------------------------------
while read -r package image left top width height; do
  case $package in '#'* | '') continue ;; esac
  name=$(basename "$image")
  if [ ! -f "$image" ]; then
    skip "$name" "$package is not installed"
    continue
  fi
  run_helper face-finder "$image"
  quiet_and_zero "$name"
  check "$name: one compact line of faces" python3 "$FACES" shape "$OUT"
  read -r w h < <(identify -format '%w %h\n' "$image")
  check "$name: labelled face found" python3 "$FACES" match "$OUT" "$w" "$h" "$left" "$top" "$width" "$height"
done <"$LABELS"

# --- Top-left origin: a face in the top half only -----------------------------------------------
# messi5.jpg's one face lies between rows 92 and 132 of 342. The same photo turned upside down by
# its EXIF orientation (3) shows the face in the bottom half: the box follows the image as shown.
MESSI=/usr/share/doc/opencv-doc/examples/data/messi5.jpg
if [ -f "$MESSI" ]; then
  run_helper face-finder "$MESSI"
  check "top half: the face's box ends above the middle" python3 -c '
import json, sys
faces = json.load(open(sys.argv[1]))
sys.exit(not faces or not all(f["y"] + f["height"] < 0.5 for f in faces))' "$OUT"
  convert "$MESSI" -rotate 180 rotated.jpg
  # An EXIF segment holding orientation 3 (turn by 180 degrees to show), right after the JPEG's SOI.
  python3 - <<'PY'
import struct
tiff = b"MM\0*" + struct.pack(">IH", 8, 1) + struct.pack(">HHIHH", 0x0112, 3, 1, 3, 0) + b"\0\0\0\0"
app1 = b"Exif\0\0" + tiff
data = open("rotated.jpg", "rb").read()
open("upside_down.jpg", "wb").write(data[:2] + b"\xff\xe1" + struct.pack(">H", len(app1) + 2) + app1 + data[2:])
PY
  run_helper face-finder upside_down.jpg
  quiet_and_zero "EXIF orientation"
  check "EXIF orientation: the face found where the viewer shows it" \
    python3 "$FACES" match "$OUT" 548 342 219 92 40 40
else
  skip "top half" "opencv-doc is not installed"
fi

# --- Face-free images ---------------------------------------------------------------------------
convert -size 1920x1080 xc:'#f0f0f0' -fill '#3060c0' -draw 'rectangle 100,100 700,160' flat.png
convert -seed 3 -size 640x480 plasma:fractal plasma.png
free=(flat.png plasma.png)
for f in fruits.jpg home.jpg building.jpg; do
  [ -f "/usr/share/doc/opencv-doc/examples/data/$f" ] && free+=("/usr/share/doc/opencv-doc/examples/data/$f")
done
for image in "${free[@]}"; do
  run_helper face-finder "$image"
  quiet_and_zero "$(basename "$image")"
  expect_eq "$(basename "$image"): no face" "$(cat "$OUT")" "[]"
done

finish
