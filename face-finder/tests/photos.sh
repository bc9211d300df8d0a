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

# --- A 16-bit CMYK TIFF: read through its inks, the face found as in the RGB original ----------
ASTRONAUT=/usr/lib/python3/dist-packages/skimage/data/astronaut.png
if [ -f "$ASTRONAUT" ]; then
  convert "$ASTRONAUT" -colorspace CMYK -depth 16 cmyk16.tif
  run_helper face-finder cmyk16.tif
  quiet_and_zero "16-bit CMYK TIFF"
  check "16-bit CMYK TIFF: the face found" python3 "$FACES" match "$OUT" 512 512 175 78 103 100
else
  skip "16-bit CMYK TIFF" "python3-skimage is not installed"
fi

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

# --- Screenshots: small faces on a page, faces among busy content everywhere ----------------------
# The astronaut's labelled face (175 78 103 100 in 512x512) carried through each scaling: on a page
# of text at 20 % (a 21-px face), at 50 % and the football photo as it is; on a full-screen texture
# (no flat part to skip) at 35 % and 70 %.
ASTRONAUT=/usr/lib/python3/dist-packages/skimage/data/astronaut.png
if [ -f "$ASTRONAUT" ] && [ -f "$MESSI" ]; then
  convert -size 1920x1080 xc:'#f4f4f4' -fill '#202020' -font DejaVu-Sans -pointsize 16 \
    -annotate +400+120 'Team page: the people behind the release notes, schedule and review' \
    -annotate +400+160 'Meet the members of the project and read about their work' \
    \( "$ASTRONAUT" -resize 20% \) -geometry +400+300 -composite \
    \( "$ASTRONAUT" -resize 50% \) -geometry +1300+500 -composite \
    "$MESSI" -geometry +100+650 -composite page.png
  run_helper face-finder page.png
  quiet_and_zero "page"
  check "page: the 21-px, 51-px and 40-px faces found" python3 "$FACES" match "$OUT" 1920 1080 \
    435 315.6 20.6 20 1387.5 539 51.5 50 319 742 40 40
  expect_eq "page: nothing else" "$(python3 "$FACES" count "$OUT")" 3
  convert -seed 5 -size 1920x1080 plasma:fractal \
    \( "$ASTRONAUT" -resize 35% \) -geometry +600+400 -composite \
    \( "$ASTRONAUT" -resize 70% \) -geometry +1200+200 -composite busy.png
  run_helper face-finder busy.png
  quiet_and_zero "busy screen"
  check "busy screen: the 36-px and 72-px faces found" python3 "$FACES" match "$OUT" 1920 1080 \
    661.25 427.3 36 35 1322.5 254.6 72.1 70
  expect_eq "busy screen: nothing else" "$(python3 "$FACES" count "$OUT")" 2
else
  skip "screenshots" "python3-skimage or opencv-doc is not installed"
fi

# --- A meeting of more small faces than second looks ---------------------------------------------
# 160 head-and-shoulders tiles of the astronaut (48x53, her face 24.7x24.1 px in each) in a gallery
# view of 4-px gaps: every face found, however many the candidates are, and nothing else.
if [ -f "$ASTRONAUT" ]; then
  convert "$ASTRONAUT" -crop 200x220+127+20 +repage -resize 48x53! tile.png
  montage tile.png -duplicate 159 -tile 16x10 -geometry +2+2 -background '#202124' tiles.png
  convert -size 1920x1080 xc:'#202124' tiles.png -geometry +544+255 -composite meeting.png
  run_helper face-finder meeting.png
  quiet_and_zero "meeting"
  # Face of the tile in row r and column c: (544 + 52c + 13.52, 255 + 57r + 15.97), 24.72 x 24.09.
  read -ra faces < <(python3 -c '
print(" ".join("%g %g 24.72 24.09" % (544 + 52 * c + 13.52, 255 + 57 * r + 15.97)
               for r in range(10) for c in range(16)))')
  check "meeting: the 160 faces of 24 px found" python3 "$FACES" match "$OUT" 1920 1080 "${faces[@]}"
  expect_eq "meeting: nothing else" "$(python3 "$FACES" count "$OUT")" 160
else
  skip "meeting" "python3-skimage is not installed"
fi

# --- Face-free images ---------------------------------------------------------------------------
convert -size 1920x1080 xc:'#f0f0f0' -fill '#3060c0' -draw 'rectangle 100,100 700,160' flat.png
convert -seed 3 -size 640x480 plasma:fractal plasma.png
convert -seed 7 -size 1920x1080 plasma:fractal plasma_screen.png
free=(flat.png plasma.png plasma_screen.png)
for f in fruits.jpg home.jpg building.jpg; do
  [ -f "/usr/share/doc/opencv-doc/examples/data/$f" ] && free+=("/usr/share/doc/opencv-doc/examples/data/$f")
done
for image in "${free[@]}"; do
  run_helper face-finder "$image"
  quiet_and_zero "$(basename "$image")"
  expect_eq "$(basename "$image"): no face" "$(cat "$OUT")" "[]"
done

finish
