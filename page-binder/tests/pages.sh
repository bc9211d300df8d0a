#!/usr/bin/env bash
# page-binder end to end: documents made from real image files, checked with qpdf and poppler.
# shellcheck source=../../tests/harness/lib.sh
source "$HARNESS"
CRAFT="$SOURCE_DIR/page-binder/tests/craft.py"
cd "$TEST_TMP" || exit 1

# page_sizes PDF: "WxH" of every page, one per line, as pdfinfo reports them.
page_sizes() {
  pdfinfo -f 1 -l 9999 "$1" | sed -n 's/^Page *[0-9]* size: *\([0-9.]*\) x \([0-9.]*\) pts.*/\1x\2/p'
}
# image_rows PDF: "page type width height color bpc enc interp" of every image, one per line.
image_rows() {
  pdfimages -list "$1" | awk 'NR > 2 { print $1, $3, $4, $5, $6, $8, $9, $10 }'
}
# same_pixels NAME PDF PAGE DPI REFERENCE [FUZZ]: the page rendered at DPI, with transparency
# kept, has the reference's size and pixels.
same_pixels() {
  local name=$1 pdf=$2 page=$3 dpi=$4 ref=$5 fuzz=${6:-0}
  pdftocairo -png -transp -r "$dpi" -f "$page" -l "$page" -singlefile "$pdf" "render.$page"
  expect_eq "$name size" "$(identify -format '%wx%h' "render.$page.png")" \
    "$(identify -format '%wx%h' "$ref")"
  expect_eq "$name pixels" "$(compare -fuzz "$fuzz%" -metric AE "render.$page.png" "$ref" null: 2>&1)" 0
}
qpdf_clean() { qpdf --check "$1" >qpdf.log 2>&1; }

# --- Every kind of image in one document --------------------------------------------------
picture() {  # picture SIZE OUT [convert options...]: a screenshot-like test picture
  local size=$1 out=$2
  shift 2
  convert -size "$size" xc:'#f0f0f0' -fill '#2060c0' -draw 'rectangle 5,5 60,30' \
    -fill '#c03020' -draw 'circle 90,40 90,60' -fill black -draw 'line 0,79 119,0' "$@" "$out"
}
# PNG24/PNG32/PNG48/PNG8 keep ImageMagick from choosing a colour type of its own.
picture 120x80 PNG24:rgb8.png
picture 120x80 PNG32:rgba.png -alpha set -channel A -fx 'i/w' +channel
picture 120x80 PNG32:opaque_rgba.png -alpha set
picture 120x80 PNG48:rgb16.png
picture 120x80 PNG64:rgba16.png -alpha set -channel A -fx 'j/h' +channel
picture 120x80 gray8.png -colorspace Gray -depth 8 -type Grayscale
picture 120x80 gray1.png -colorspace Gray -threshold 50% -depth 1 -type Bilevel
picture 120x80 PNG8:palette.png -colors 5
picture 120x80 PNG8:palette_alpha.png -alpha set -channel A -fx 'i<20?0:1' +channel -colors 5
picture 120x80 PNG24:rgb_key.png -transparent '#f0f0f0'
picture 120x80 PNG48:rgb16_key.png -transparent '#f0f0f0'
picture 120x80 gray16_key.png -colorspace Gray -depth 16 -transparent '#f0f0f0' -define png:color-type=0
picture 120x80 PNG24:interlaced.png -interlace PNG
picture 120x80 photo.jpg -quality 92
picture 120x80 gray.jpg -colorspace Gray -quality 92
picture 120x80 photo.webp -define webp:lossless=true
picture 120x80 anim.gif
picture 120x80 scan.tif -depth 8 -compress lzw
picture 120x80 PNG24:dense.png -units PixelsPerCentimeter -density 50
convert -size 120x80 xc:red -colorspace CMYK -quality 92 cmyk.jpg
convert -size 120x80 xc:red -fill blue -draw 'rectangle 60,0 119,79' -alpha off -colorspace CMYK \
  -depth 16 -compress lzw cmyk16.tif

images=(rgb8.png rgba.png opaque_rgba.png rgb16.png rgba16.png gray8.png gray1.png palette.png palette_alpha.png
  rgb_key.png rgb16_key.png gray16_key.png interlaced.png photo.jpg gray.jpg photo.webp anim.gif scan.tif dense.png cmyk.jpg
  cmyk16.tif)
# heif-enc comes with the test tools (scripts/setup.sh): a HEIC picture it cannot make is a
# failure; the other kinds are still tested without it.
make_heic() { heif-enc -L -o photo.heic rgb8.png >heif-enc.log 2>&1 && test -s photo.heic || { cat heif-enc.log; false; }; }
have_heic=no
if check "HEIC fixture made by heif-enc" make_heic; then images+=(photo.heic); have_heic=yes; fi
run_helper page-binder kinds.pdf "${images[@]}"
expect_eq "all kinds: status" "$RC" 0
expect_eq "all kinds: nothing on stderr" "$(cat "$ERR")" ""
check "all kinds: qpdf finds no damage" qpdf_clean kinds.pdf
expect_eq "all kinds: one page per image" "$(page_sizes kinds.pdf | wc -l)" "${#images[@]}"
# 50 px/cm is 127 dpi: 120 x 80 pixels show as 68.03 x 45.35 points.
want_sizes=$(for f in "${images[@]}"; do
  if [ "$f" = dense.png ]; then echo 68.0315x45.3543; else echo 120x80; fi; done)
expect_eq "all kinds: page sizes in points" "$(page_sizes kinds.pdf)" "$want_sizes"

rows=$(image_rows kinds.pdf)
row_of() { echo "$rows" | awk -v p="$1" -v t="$2" '$1 == p && $2 == t { $1 = ""; $2 = ""; print substr($0, 3) }'; }
page_of() { local i; for i in "${!images[@]}"; do [ "${images[$i]}" = "$1" ] && echo $((i + 1)); done; }
# "width height color bpc enc interp" of each page's image, and of its soft mask where there is one.
expect_eq "rgb8 passes through" "$(row_of "$(page_of rgb8.png)" image)" "120 80 rgb 8 image no"
expect_eq "rgb16 stays 16-bit" "$(row_of "$(page_of rgb16.png)" image)" "120 80 rgb 16 image no"
expect_eq "gray1 stays 1-bit" "$(row_of "$(page_of gray1.png)" image)" "120 80 gray 1 image no"
expect_eq "palette stays indexed" "$(row_of "$(page_of palette.png)" image)" "120 80 index 8 image no"
expect_eq "jpeg passes through" "$(row_of "$(page_of photo.jpg)" image)" "120 80 rgb 8 jpeg no"
expect_eq "gray jpeg passes through" "$(row_of "$(page_of gray.jpg)" image)" "120 80 gray 8 jpeg no"
expect_eq "cmyk jpeg passes through" "$(row_of "$(page_of cmyk.jpg)" image)" "120 80 cmyk 8 jpeg no"
expect_eq "16-bit cmyk tiff stays cmyk" "$(row_of "$(page_of cmyk16.tif)" image)" "120 80 cmyk 16 image no"
expect_eq "alpha becomes a soft mask" "$(row_of "$(page_of rgba.png)" smask)" "120 80 gray 8 image no"
expect_eq "palette alpha becomes a soft mask" "$(row_of "$(page_of palette_alpha.png)" smask)" \
  "120 80 gray 8 image no"
expect_eq "16-bit alpha stays 16-bit" "$(row_of "$(page_of rgba16.png)" smask)" "120 80 gray 16 image no"
expect_eq "opaque alpha is left out" "$(row_of "$(page_of opaque_rgba.png)" smask)" ""
expect_eq "no image interpolates" "$(echo "$rows" | awk '$8 != "no"')" ""

# The pixels of every page, rendered one point to one pixel, against the source.
for f in rgb8.png gray8.png gray1.png palette.png interlaced.png photo.jpg gray.jpg photo.webp \
  anim.gif scan.tif opaque_rgba.png; do
  same_pixels "$f" kinds.pdf "$(page_of "$f")" 72 "$f"
done
# Translucent pixels come back through premultiplied rendering, 16-bit ones through 8 bits.
for f in rgba.png palette_alpha.png rgb_key.png rgb16_key.png gray16_key.png rgb16.png rgba16.png; do
  same_pixels "$f" kinds.pdf "$(page_of "$f")" 72 "$f" 1
done
same_pixels "dense.png at its own resolution" kinds.pdf "$(page_of dense.png)" 127 dense.png
if [ "$have_heic" = yes ]; then
  convert photo.heic heic_ref.png
  same_pixels "photo.heic" kinds.pdf "$(page_of photo.heic)" 72 heic_ref.png 10
fi
# CMYK data stored inverted by Adobe's convention still shows red, not cyan.
pdftocairo -png -r 72 -f "$(page_of cmyk.jpg)" -l "$(page_of cmyk.jpg)" -singlefile kinds.pdf cmyk
expect_eq "cmyk jpeg shows its colour" \
  "$(convert cmyk.png -resize 1x1! -format '%[fx:r>0.8 && g<0.3 && b<0.3]' info:)" 1
# 16-bit CMYK kept as CMYK: red on the left, blue on the right, as the renderer turns CMYK to RGB.
pdftocairo -png -r 72 -f "$(page_of cmyk16.tif)" -l "$(page_of cmyk16.tif)" -singlefile kinds.pdf cmyk16
expect_eq "16-bit cmyk tiff shows its colours" \
  "$(convert cmyk16.png -format '%[fx:p{10,40}.r>0.8 && p{10,40}.g<0.3 && p{10,40}.b<0.3 && p{110,40}.b>0.5 && p{110,40}.r<0.3]' info:)" 1

# JPEG data is embedded byte for byte, PNG data as stored.
pdfimages -f "$(page_of photo.jpg)" -l "$(page_of photo.jpg)" -j kinds.pdf extracted
check "jpeg bytes unchanged" cmp -s extracted-000.jpg photo.jpg
obj=$(pdfimages -list -f "$(page_of rgb8.png)" -l "$(page_of rgb8.png)" kinds.pdf | awk 'NR == 3 { print $11 }')
qpdf --show-object="$obj" --raw-stream-data kinds.pdf >raw.bin
python3 "$CRAFT" idat rgb8.png >idat.bin
check "png data unchanged" cmp -s raw.bin idat.bin

# --- Colour profiles: embedded once each, shared by the pages that carry them -------------------
python3 "$CRAFT" icc a.icc "Profile A"
python3 "$CRAFT" icc b.icc "Profile B"
convert -size 40x30 xc:'#3080c0' -depth 8 PNG24:plain.png
convert plain.png -profile a.icc PNG24:icc_a.png
convert plain.png -profile a.icc -quality 95 icc_a.jpg
convert plain.png -profile b.icc PNG24:icc_b.png
run_helper page-binder icc.pdf icc_a.png icc_a.jpg icc_b.png icc_a.png
expect_eq "profiles: status" "$RC" 0
check "profiles: qpdf finds no damage" qpdf_clean icc.pdf
expect_eq "profiles: every image in its profile's colours" \
  "$(image_rows icc.pdf | awk '{ print $5 }' | tr '\n' ' ')" "icc icc icc icc "
expect_eq "profiles: two distinct profiles, two streams" \
  "$(grep -ac '/N 3 /Alternate /DeviceRGB' icc.pdf)" 2
same_pixels "profiles: colours near the source" icc.pdf 2 72 plain.png 5

# --- Orientation: every page shows its image the way an image viewer shows it -----------------
convert -size 40x20 xc:red -fill blue -draw 'rectangle 0,0 9,4' -fill yellow -draw 'point 39,19' \
  -depth 8 -type TrueColor base.png
convert base.png -quality 100 base.jpg
turn=("" "" -flop "-rotate 180" -flip -transpose "-rotate 90" -transverse "-rotate 270")
oriented=()
for n in 1 2 3 4 5 6 7 8; do
  python3 "$CRAFT" orient base.png "o$n.png" "$n"
  python3 "$CRAFT" orient base.jpg "o$n.jpg" "$n"
  # shellcheck disable=SC2086  # the turn is several words
  convert base.png ${turn[$n]} "ref$n.png"
  convert "o$n.jpg" -auto-orient "refj$n.png"
  oriented+=("o$n.png" "o$n.jpg")
done
run_helper page-binder turned.pdf "${oriented[@]}"
expect_eq "orientation: status" "$RC" 0
expect_eq "orientation: page sizes" "$(page_sizes turned.pdf | tr '\n' ' ')" \
  "$(printf '40x20 %.0s' 1 2 3 4 5 6 7 8)$(printf '20x40 %.0s' 1 2 3 4 5 6 7 8)"
for n in 1 2 3 4 5 6 7 8; do
  same_pixels "png orientation $n" turned.pdf $((2 * n - 1)) 72 "ref$n.png"
  same_pixels "jpeg orientation $n" turned.pdf $((2 * n)) 72 "refj$n.png"
done

# --- Sizes, order, repeats, resolution ----------------------------------------------------
convert -size 30x20 xc:green -depth 8 small.png
convert -size 200x10 xc:blue -depth 8 wide.png
convert -size 16x90 xc:orange -depth 8 -units PixelsPerInch -density 144 retina.png
run_helper page-binder "order output" small.png wide.png retina.png small.png
expect_eq "order: status" "$RC" 0
check "order: output name without .pdf accepted" qpdf_clean "order output"
# 144 dpi: 16 x 90 pixels show as 8 x 45 points.
expect_eq "order: one page per argument, own sizes" "$(page_sizes "order output" | tr '\n' ' ')" \
  "30x20 200x10 8x45 30x20 "
same_pixels "144 dpi keeps every pixel" "order output" 3 144 retina.png
pdftocairo -png -r 72 -f 1 -l 1 -singlefile "order output" first
pdftocairo -png -r 72 -f 4 -l 4 -singlefile "order output" fourth
check "same image twice: identical pages" cmp -s first.png fourth.png

# --- A page beyond the 14400-unit limit of common readers --------------------------------------
convert -size 60x15000 gradient:navy-gold -depth 8 -type TrueColor tall.png
run_helper page-binder tall.pdf tall.png
expect_eq "tall: status" "$RC" 0
check "tall: qpdf finds no damage" qpdf_clean tall.pdf
# Two-point units: the media box stays within the limit and the page is 60 x 15000 points.
expect_eq "tall: media box in 2-point units" "$(page_sizes tall.pdf)" "30x7500"
check "tall: user unit 2" grep -aq '/UserUnit 2 ' tall.pdf
same_pixels "tall: every pixel at two pixels a unit" tall.pdf 1 144 tall.png

# A scrolling capture beyond the decoder's pixel bound (3000 x 100000, 3e8 pixels): its data as
# stored still makes the page, in units of 7 points.
python3 "$CRAFT" long-gray long.png 3000 100000
run_helper page-binder long.pdf long.png
expect_eq "long capture: status" "$RC" 0
check "long capture: qpdf" qpdf_clean long.pdf
check "long capture: user unit 7" grep -aq '/UserUnit 7 ' long.pdf
expect_eq "long capture: passed through" "$(image_rows long.pdf)" "1 image 3000 100000 gray 8 image no"

# --- The output file ----------------------------------------------------------------------
# --- Large pages cost far less than a bitmap -------------------------------------------------
# A 41-byte GIF of a 15800 x 16200 canvas with one 1 x 1 frame (a gigabyte as an RGBA bitmap):
# its planes are made a row at a time, so the page needs a few rows and the deflated planes.
python3 "$CRAFT" gif canvas.gif 15800 16200 1 1
/usr/bin/time -f %M -o mem.txt "$BIN_DIR/page-binder" small_page.pdf small.png
small_kb=$(tail -1 mem.txt)
/usr/bin/time -f %M -o mem.txt "$BIN_DIR/page-binder" canvas.pdf canvas.gif
expect_eq "large canvas: a page of its size" "$(page_sizes canvas.pdf)" 7900x8100
expect_eq "large canvas: colour and mask" "$(image_rows canvas.pdf | cut -d' ' -f2-7 | tr '\n' ' ')" \
  "image 15800 16200 rgb 8 image smask 15800 16200 gray 8 image "
check "large canvas: far less memory than a bitmap ($(tail -1 mem.txt) KiB)" \
  test "$(tail -1 mem.txt)" -lt 150000
# The frame's one red pixel at the top left, the canvas around it transparent (at 144 dpi, one
# pixel of the image is one of the rendering).
pdftocairo -png -transp -r 144 -x 0 -y 0 -W 3 -H 3 -singlefile canvas.pdf canvas_corner
expect_eq "large canvas: pixels" \
  "$(convert canvas_corner.png -format '%[pixel:p{0,0}] %[pixel:p{1,0}] %[pixel:p{0,1}] %[pixel:p{2,2}]' info:)" \
  "srgba(255,0,0,1) srgba(0,0,0,0) srgba(0,0,0,0) srgba(0,0,0,0)"
rm -f canvas.pdf canvas.gif canvas_corner.png small_page.pdf

# A long scrolling capture with alpha beyond the pixel bound (2000 x 140000 RGBA, 1 GiB as a
# bitmap) needs none: its colour and alpha are split from its rows as stored.
python3 "$CRAFT" long-rgba long_rgba.png 2000 140000
/usr/bin/time -f %M -o mem.txt "$BIN_DIR/page-binder" long_rgba.pdf long_rgba.png
expect_eq "long rgba: page" "$(image_rows long_rgba.pdf | cut -d' ' -f2-7 | tr '\n' ' ')" \
  "image 2000 140000 rgb 8 image smask 2000 140000 gray 8 image "
check "long rgba: far less memory than a bitmap ($(tail -1 mem.txt) KiB)" \
  test "$(tail -1 mem.txt)" -lt $((small_kb + 256 * 1024))
rm -f long_rgba.pdf long_rgba.png

# A JPEG beyond the pixel bound (17000 x 16000, a megabyte of flat gray) needs no bitmap: its
# data is checked and passed through as stored.
python3 "$CRAFT" jpeg-flat large.jpg 17000 16000
run_helper page-binder large.pdf large.jpg
expect_eq "large jpeg: status" "$RC" 0
expect_eq "large jpeg: passes through" "$(image_rows large.pdf | cut -d' ' -f2-7)" \
  "image 17000 16000 gray 8 jpeg"
rm -f large.pdf large.jpg

mkdir -p sub
echo previous >sub/old.pdf
chmod 0604 sub/old.pdf
run_helper page-binder sub/old.pdf small.png
expect_eq "replace: status" "$RC" 0
check "replace: a document now" qpdf_clean sub/old.pdf
expect_eq "replace: permissions kept" "$(stat -c %a sub/old.pdf)" 604
expect_eq "replace: no temporary left" "$(ls -A sub)" old.pdf
(umask 027 && run_helper page-binder sub/new.pdf small.png && echo "$RC" >rc.txt)
expect_eq "new file: status" "$(cat rc.txt)" 0
expect_eq "new file: permissions from the umask" "$(stat -c %a sub/new.pdf)" 640
# Replacing keeps the owner and group too, where the process may set them (here, as root).
echo previous >sub/theirs.pdf
chown nobody:nogroup sub/theirs.pdf
run_helper page-binder sub/theirs.pdf small.png
expect_eq "replace another's file: status" "$RC" 0
expect_eq "replace another's file: owner kept" "$(stat -c %U:%G sub/theirs.pdf)" nobody:nogroup
# An output file that may be written in a folder that may not (as nobody): the document is made
# elsewhere and copied over it, and nothing is left in the folder.
mkdir -p shut
echo previous >shut/open.pdf
chmod 0666 shut/open.pdf
chmod 0755 shut
chmod 0777 "$TEST_TMP"
printf '#!/bin/sh\nexec setpriv --reuid=nobody --regid=nogroup --clear-groups %q "$@"\n' \
  "$BIN_DIR/page-binder" >nobody-page-binder
chmod +x nobody-page-binder
run_helper "$TEST_TMP/nobody-page-binder" shut/open.pdf small.png
expect_eq "file in a shut folder: status" "$RC" 0
check "file in a shut folder: a document now" qpdf_clean shut/open.pdf
expect_eq "file in a shut folder: nothing else there" "$(ls -A shut)" open.pdf
expect_eq "file in a shut folder: still root's" "$(stat -c %U:%a shut/open.pdf)" root:666
# ... and a failed run leaves it whole.
run_helper "$TEST_TMP/nobody-page-binder" shut/open.pdf small.png missing.png
expect_eq "file in a shut folder, failed run: status" "$RC" 1
check "file in a shut folder, failed run: the document kept" qpdf_clean shut/open.pdf
# A write refused by the file-size limit fails there too, and leaves it whole.
(
  ulimit -f 1
  run_helper "$TEST_TMP/nobody-page-binder" shut/open.pdf rgb8.png
  echo "$RC" >rc.txt
  cp "$ERR" err.txt
)
expect_eq "file in a shut folder, size limit: status" "$(cat rc.txt)" 1
expect_eq "file in a shut folder, size limit: message" "$(cat err.txt)" "Failed to create PDF"
check "file in a shut folder, size limit: the document kept" qpdf_clean shut/open.pdf
ln -s old.pdf sub/link.pdf
run_helper page-binder sub/link.pdf wide.png
expect_eq "link: status" "$RC" 0
check "link: still a link" test -L sub/link.pdf
expect_eq "link: the file it names was written" "$(page_sizes sub/old.pdf)" 200x10
ln -s later.pdf sub/dangling.pdf
run_helper page-binder sub/dangling.pdf small.png
expect_eq "dangling link: status" "$RC" 0
check "dangling link: still a link" test -L sub/dangling.pdf
check "dangling link: the file it names was made" qpdf_clean sub/later.pdf
ln -s nowhere/x.pdf sub/astray.pdf
run_helper page-binder sub/astray.pdf small.png
expect_eq "link into a missing folder: message" "$(cat "$ERR")" "Failed to create PDF"
check "link into a missing folder: still a link" test -L sub/astray.pdf
run_helper page-binder /dev/null small.png
expect_eq "device output: status" "$RC" 0
check "device output: still a device" test -c /dev/null

finish
