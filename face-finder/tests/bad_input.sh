#!/usr/bin/env bash
# face-finder end to end on everything that is not a usable image, and without its model or its
# detector module: always "[]" and a line feed, status 0, nothing on standard error.
# shellcheck source=../../tests/harness/lib.sh
source "$HARNESS"
cd "$TEST_TMP" || exit 1

# expect_no_faces NAME: the last run printed exactly "[]\n", quietly, with status 0.
expect_no_faces() {
  expect_eq "$1: status" "$RC" 0
  expect_eq "$1: output" "$(cat "$OUT"; echo .)" "[]
."
  expect_eq "$1: nothing on stderr" "$(wc -c <"$ERR")" 0
}

convert -seed 7 -size 320x240 plasma:fractal -depth 8 PNG24:good.png
convert good.png -quality 90 good.jpg
convert good.png good.webp
convert good.png good.gif
convert good.png good.tif

# --- Arguments ----------------------------------------------------------------------------------
run_helper face-finder
expect_no_faces "no argument"
run_helper face-finder ""
expect_no_faces "empty argument"
run_helper face-finder missing.png
expect_no_faces "missing file"
mkdir folder.png
run_helper face-finder folder.png
expect_no_faces "directory"

# --- Files that are no usable image ---------------------------------------------------------------
: >empty.png
echo "not an image at all" >text.png
for f in good.png good.jpg good.webp good.gif good.tif; do
  head -c $(($(stat -c %s "$f") / 2)) "$f" >"truncated.${f#good.}"
  cp "$f" "corrupt.${f#good.}"
  # Overwrite the middle of the file with noise, past every header.
  size=$(stat -c %s "$f")
  head -c $((size / 3)) /dev/urandom | dd of="corrupt.${f#good.}" bs=1 seek=$((size / 3)) conv=notrunc status=none
done
# A PNG whose header declares 1000000 x 1000000 pixels (the CRC is made right, the data is absent).
python3 - <<'PY'
import struct, zlib
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
ihdr = struct.pack(">IIBBBBB", 1000000, 1000000, 8, 2, 0, 0, 0)
open("huge.png", "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IEND", b""))
PY
for f in empty.png text.png truncated.* corrupt.* huge.png; do
  run_helper face-finder "$f"
  expect_no_faces "$f"
done

# --- Odd sizes and names: images that decode, with no face in them -------------------------------
convert -size 1x1 xc:gray one_pixel.png
convert -size 20000x200 gradient:white-black long.png
mkdir "dir with spaces"
cp good.png "dir with spaces/fïle [1] & 'quoted'.png"
for f in one_pixel.png long.png "dir with spaces/fïle [1] & 'quoted'.png"; do
  run_helper face-finder "$f"
  expect_no_faces "$f"
done
run_helper face-finder good.png second-argument-ignored.png
expect_no_faces "two arguments"

# --- The model or the detector module missing or damaged beside the program ---------------------
MODEL=face_detection_back_any_size.onnx
MODULE=face-finder-detector.so
PHOTO=/usr/lib/python3/dist-packages/skimage/data/astronaut.png
[ -f "$PHOTO" ] || PHOTO=/usr/share/doc/opencv-doc/examples/data/messi5.jpg
# The program and its detector module, without the model, in a folder of their own.
program_in() {
  mkdir -p "$1"
  cp "$BIN_DIR/face-finder" "$BIN_DIR/$MODULE" "$1"/
}
if [ -f "$PHOTO" ]; then
  program_in alone
  run_helper alone/face-finder "$PHOTO"
  expect_no_faces "model missing"
  program_in damaged
  head -c 4096 /dev/urandom >damaged/$MODEL
  run_helper damaged/face-finder "$PHOTO"
  expect_no_faces "model is noise"
  program_in truncated
  head -c $(($(stat -c %s "$BIN_DIR/$MODEL") / 2)) "$BIN_DIR/$MODEL" >truncated/$MODEL
  run_helper truncated/face-finder "$PHOTO"
  expect_no_faces "model cut short"
  # A sound network of another shape: the published 256x256 one, before the edit.
  PUBLISHED="$BIN_DIR/../pinned/face_model/face_detection_back_256x256_barracuda.onnx"
  if [ -f "$PUBLISHED" ]; then
    program_in fixed
    cp "$PUBLISHED" fixed/$MODEL
    run_helper fixed/face-finder "$PHOTO"
    expect_no_faces "model of another shape"
  fi
  program_in folder
  mkdir folder/$MODEL
  run_helper folder/face-finder "$PHOTO"
  expect_no_faces "model is a directory"
  # The model in place, the module not: missing, noise, cut short, a library without the entry point.
  mkdir no_module
  cp "$BIN_DIR/face-finder" "$BIN_DIR/$MODEL" no_module/
  run_helper no_module/face-finder "$PHOTO"
  expect_no_faces "detector module missing"
  program_in noise_module
  cp "$BIN_DIR/$MODEL" noise_module/
  head -c 65536 /dev/urandom >noise_module/$MODULE
  run_helper noise_module/face-finder "$PHOTO"
  expect_no_faces "detector module is noise"
  program_in cut_module
  cp "$BIN_DIR/$MODEL" cut_module/
  head -c $(($(stat -c %s "$BIN_DIR/$MODULE") / 2)) "$BIN_DIR/$MODULE" >cut_module/$MODULE
  run_helper cut_module/face-finder "$PHOTO"
  expect_no_faces "detector module cut short"
  LIBZ=$(ldconfig -p | awk '/libz\.so\.1 .*x86-64/ {print $NF; exit}')
  if [ -n "$LIBZ" ]; then
    program_in other_module
    cp "$BIN_DIR/$MODEL" other_module/
    cp "$LIBZ" other_module/$MODULE
    run_helper other_module/face-finder "$PHOTO"
    expect_no_faces "detector module without the entry point"
  fi
  # Both in place beside a copy of the program: the photo's face is found, so the runs above
  # tested what they name.
  program_in copied
  cp "$BIN_DIR/$MODEL" copied/
  run_helper copied/face-finder "$PHOTO"
  check "model and module in place: a face" test "$(cat "$OUT")" != "[]"
else
  skip "model missing or damaged" "no photo with a face is installed"
fi

finish
