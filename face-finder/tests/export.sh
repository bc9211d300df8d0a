#!/usr/bin/env bash
# The build step that writes the second network (model/export_tflite.py) on the pinned model and on
# copies of it edited to hold what the detector does not run: it writes the files the build expects
# from the model as published, and refuses every edited copy (status not 0, no file written).
# shellcheck source=../../tests/harness/lib.sh
source "$HARNESS"
cd "$TEST_TMP" || exit 1

MODEL="$BIN_DIR/../pinned/face_full_range_model/face_detection_full_range.tflite"
EXPORT="$SOURCE_DIR/face-finder/model/export_tflite.py"
NUMPY_PYTHON=/usr/bin/python3
[ -x "$NUMPY_PYTHON" ] || NUMPY_PYTHON=python3
if [ ! -f "$MODEL" ] || ! "$NUMPY_PYTHON" -c 'import numpy' 2>/dev/null; then
  skip "export" "no pinned model or no python3-numpy"
  finish
fi
read -r WEIGHTS_SHA LAYERS_SHA < <(sha256sum "$BIN_DIR/face_detection_full_range.weights" \
  "$BIN_DIR/face_detection_full_range.layers" | awk '{printf "%s ", $1}')

export_model() {
  rm -f out.weights out.layers
  "$NUMPY_PYTHON" "$EXPORT" "$1" out.weights out.layers "$WEIGHTS_SHA" "$LAYERS_SHA" >export.out 2>&1
}

export_model "$MODEL"
expect_eq "published model: status" "$?" 0
check "published model: the weights the program ships" cmp -s out.weights "$BIN_DIR/face_detection_full_range.weights"
check "published model: the layers the program ships" cmp -s out.layers "$BIN_DIR/face_detection_full_range.layers"

# edited NAME WHAT: a copy of the model with one thing changed (see the table below).
edited() {
  "$NUMPY_PYTHON" - "$MODEL" "$1" "$2" "$SOURCE_DIR/face-finder/model" <<'PY'
import struct, sys
sys.path.insert(0, sys.argv[4])
import export_tflite as e
data = bytearray(open(sys.argv[1], "rb").read())
fb = e.Flatbuffer(bytes(data))
root = fb.table(fb.ref(0))
codes = [fb.table(fb.ref(at)) for at in fb.vector(root, 1)]
sub = fb.table(fb.ref(fb.vector(root, 2)[0]))
ops = [fb.table(fb.ref(at)) for at in fb.vector(sub, 3)]
def code_of(op):
    c = codes[fb.scalar(op, 0, "<I")]
    return max(fb.scalar(c, 0, "<b"), fb.scalar(c, 3, "<i"))
def first(code):
    return next(op for op in ops if code_of(op) == code)
def options(op):
    return fb.subtable(op, 4)
what = sys.argv[3]
if what == "relu6":            # every ReLU made a ReLU6 (an operator the detector does not run)
    for c in codes:
        if max(fb.scalar(c, 0, "<b"), fb.scalar(c, 3, "<i")) == e.RELU:
            if fb.present(c, 0): data[fb.field(c, 0)] = 21
            if fb.present(c, 3): struct.pack_into("<i", data, fb.field(c, 3), 21)
elif what == "align-corners":  # the first resize's half-pixel centres cleared
    data[fb.field(options(first(e.RESIZE_BILINEAR)), 3)] = 0
elif what == "stride":         # a depthwise convolution of stride 1 given stride 3
    for op in ops:
        if code_of(op) == e.DEPTHWISE:
            o = options(op)
            struct.pack_into("<i", data, fb.field(o, 1), 3)
            struct.pack_into("<i", data, fb.field(o, 2), 3)
            break
elif what == "int8":           # the first float16 weights said to be int8
    op = first(e.DEQUANTIZE)
    tensors = [fb.table(fb.ref(at)) for at in fb.vector(sub, 0)]
    data[fb.field(tensors[fb.ints(op, 1)[0]], 1)] = 9
elif what == "pad-rows":       # a channel pad turned into a pad of rows
    op = first(e.PAD)
    tensors = [fb.table(fb.ref(at)) for at in fb.vector(sub, 0)]
    pads = tensors[fb.ints(op, 1)[1]]
    buffers = fb.vector(root, 4)
    blob = fb.field(fb.table(fb.ref(buffers[fb.scalar(pads, 2, "<I")])), 0)
    at = fb.ref(blob) + 4
    struct.pack_into("<8i", data, at, 0, 0, 0, 1, 0, 0, 0, 16)
elif what == "cut":            # the file cut short
    data = data[: len(data) // 2]
open(sys.argv[2], "wb").write(data)
PY
}

for what in relu6 align-corners stride int8 pad-rows cut; do
  edited "$what.tflite" "$what"
  check "$what: the copy differs from the model" sh -c "! cmp -s $what.tflite '$MODEL'"
  export_model "$what.tflite"
  check "$what: refused" test "$?" -ne 0
  check "$what: a reason given" grep -q "export_tflite.py: " export.out
  check "$what: nothing written" test ! -e out.weights -a ! -e out.layers
done

finish
