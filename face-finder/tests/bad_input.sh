#!/usr/bin/env bash
# face-finder end to end on everything that is not a usable image, and without its network or its
# detector module, or with either damaged: always "[]" and a line feed, status 0, nothing on
# standard error.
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

# --- The network's files or the detector module missing or damaged beside the program ----------
WEIGHTS=face_detection_back.weights
LAYERS=face_detection_back.layers
FULL_WEIGHTS=face_detection_full_range.weights
FULL_LAYERS=face_detection_full_range.layers
MODULE=face-finder-detector.so
PHOTO=/usr/lib/python3/dist-packages/skimage/data/astronaut.png
[ -f "$PHOTO" ] || PHOTO=/usr/share/doc/opencv-doc/examples/data/messi5.jpg
# The program and its detector module in a folder of their own, with the network's files unless
# told otherwise.
program_in() {
  mkdir -p "$1"
  cp "$BIN_DIR/face-finder" "$BIN_DIR/$MODULE" "$1"/
  [ "${2:-}" = bare ] ||
    cp "$BIN_DIR/$WEIGHTS" "$BIN_DIR/$LAYERS" "$BIN_DIR/$FULL_WEIGHTS" "$BIN_DIR/$FULL_LAYERS" "$1"/
}
# change_bytes FILE COUNT [FROM SIZE]: COUNT bytes of FILE, at random places in [FROM, FROM+SIZE)
# (the whole file by default), set to other values.
change_bytes() {
  python3 - "$@" <<'PY'
import os, random, sys
path, count = sys.argv[1], int(sys.argv[2])
data = bytearray(open(path, "rb").read())
start = int(sys.argv[3]) if len(sys.argv) > 3 else 0
size = int(sys.argv[4]) if len(sys.argv) > 4 else len(data)
rng = random.Random(int.from_bytes(os.urandom(4), "little"))
for at in rng.sample(range(start, start + size), count):
    data[at] = (data[at] + rng.randrange(1, 256)) % 256
open(path, "wb").write(data)
PY
}
if [ -f "$PHOTO" ]; then
  program_in alone bare
  run_helper alone/face-finder "$PHOTO"
  expect_no_faces "network files missing"
  program_in no_layers bare
  cp "$BIN_DIR/$WEIGHTS" no_layers/
  run_helper no_layers/face-finder "$PHOTO"
  expect_no_faces "layer list missing"
  program_in noise
  head -c "$(stat -c %s "$BIN_DIR/$WEIGHTS")" /dev/urandom >noise/$WEIGHTS
  run_helper noise/face-finder "$PHOTO"
  expect_no_faces "weights are noise"
  # Ten changed bytes anywhere in the weights: a few such copies, each its own bytes.
  for i in 1 2 3 4 5; do
    program_in "changed$i"
    change_bytes "changed$i/$WEIGHTS" 10
    run_helper "changed$i/face-finder" "$PHOTO"
    expect_no_faces "weights with 10 changed bytes ($i)"
  done
  program_in truncated
  head -c $(($(stat -c %s "$BIN_DIR/$WEIGHTS") / 2)) "$BIN_DIR/$WEIGHTS" >truncated/$WEIGHTS
  run_helper truncated/face-finder "$PHOTO"
  expect_no_faces "weights cut short"
  # A layer list that still reads as one: the first convolution's stride changed.
  program_in restrided
  sed -i '0,/^conv /s/^\(conv [^ ]* [^ ]* [0-9]* [0-9]* [0-9]* [0-9]* [0-9]*\) 2 2 /\1 1 1 /' restrided/$LAYERS
  run_helper restrided/face-finder "$PHOTO"
  expect_no_faces "layer list of another network"
  # The second network (the last look) missing or damaged, the first one whole: no face either.
  program_in no_full
  rm no_full/$FULL_WEIGHTS
  run_helper no_full/face-finder "$PHOTO"
  expect_no_faces "second network's weights missing"
  for i in 1 2 3; do
    program_in "full_changed$i"
    change_bytes "full_changed$i/$FULL_WEIGHTS" 10
    run_helper "full_changed$i/face-finder" "$PHOTO"
    expect_no_faces "second network's weights with 10 changed bytes ($i)"
  done
  program_in full_truncated
  head -c $(($(stat -c %s "$BIN_DIR/$FULL_WEIGHTS") / 2)) "$BIN_DIR/$FULL_WEIGHTS" \
    >full_truncated/$FULL_WEIGHTS
  run_helper full_truncated/face-finder "$PHOTO"
  expect_no_faces "second network's weights cut short"
  # Its layer list still reading as one: a resize given a ReLU.
  program_in full_relu
  sed -i '0,/^resize /s/^\(resize [^ ]* [^ ]* 2\) 0 /\1 1 /' full_relu/$FULL_LAYERS
  check "second network's layer list: edited" sh -c "! cmp -s full_relu/$FULL_LAYERS $BIN_DIR/$FULL_LAYERS"
  run_helper full_relu/face-finder "$PHOTO"
  expect_no_faces "layer list of another second network"
  program_in folder bare
  mkdir folder/$WEIGHTS
  cp "$BIN_DIR/$LAYERS" folder/
  run_helper folder/face-finder "$PHOTO"
  expect_no_faces "weights are a directory"
  # The network in place, the module not: missing, noise, cut short, a library without the entry
  # point, its code damaged with its ELF headers intact.
  mkdir no_module
  cp "$BIN_DIR/face-finder" "$BIN_DIR/$WEIGHTS" "$BIN_DIR/$LAYERS" "$BIN_DIR/$FULL_WEIGHTS" \
    "$BIN_DIR/$FULL_LAYERS" no_module/
  run_helper no_module/face-finder "$PHOTO"
  expect_no_faces "detector module missing"
  program_in noise_module
  head -c 65536 /dev/urandom >noise_module/$MODULE
  run_helper noise_module/face-finder "$PHOTO"
  expect_no_faces "detector module is noise"
  program_in cut_module
  head -c $(($(stat -c %s "$BIN_DIR/$MODULE") / 2)) "$BIN_DIR/$MODULE" >cut_module/$MODULE
  run_helper cut_module/face-finder "$PHOTO"
  expect_no_faces "detector module cut short"
  LIBZ=$(ldconfig -p | awk '/libz\.so\.1 .*x86-64/ {print $NF; exit}')
  if [ -n "$LIBZ" ]; then
    program_in other_module
    cp "$LIBZ" other_module/$MODULE
    run_helper other_module/face-finder "$PHOTO"
    expect_no_faces "detector module without the entry point"
  fi
  read -r text_at text_size < <(python3 - "$BIN_DIR/$MODULE" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
shoff, = struct.unpack_from("<Q", data, 0x28)
shentsize, shnum, shstrndx = struct.unpack_from("<HHH", data, 0x3A)
def section(i):
    return struct.unpack_from("<IIQQQQIIQQ", data, shoff + i * shentsize)
names = section(shstrndx)[4]
for i in range(shnum):
    s = section(i)
    if data[names + s[0]:names + s[0] + 6] == b".text\0":
        print(s[4], s[5])
PY
)
  for i in 1 2 3; do
    program_in "code$i"
    change_bytes "code$i/$MODULE" 20 "$text_at" "$text_size"
    run_helper "code$i/face-finder" "$PHOTO"
    expect_no_faces "detector module with 20 changed bytes of code ($i)"
  done
  # Everything in place beside a copy of the program: the photo's face is found, so the runs
  # above tested what they name.
  program_in copied
  run_helper copied/face-finder "$PHOTO"
  check "network and module in place: a face" test "$(cat "$OUT")" != "[]"
else
  skip "network or module missing or damaged" "no photo with a face is installed"
fi

finish
