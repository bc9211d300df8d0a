#!/usr/bin/env python3
"""Writes a TFLite face network (the published full-range one) as the detector runs it.

    export_tflite.py <network.tflite> <out.weights> <out.layers> <weights sha256> <layers sha256>

The same two files as export.py writes for the first network, from a TFLite flatbuffer read here
with struct (the schema's field numbers). The graph is convolutional throughout:
- the input is NHWC float32: the detector feeds NCHW directly;
- weights are float16 behind DEQUANTIZE nodes, widened here to float32; convolution weights
  (OHWI) and depthwise weights (1HWC, one per channel) are reordered to OIHW;
- SAME padding is written out as pads (even sides only, so that a pass of any multiple of 32
  pads as the network's own 192x192 input does);
- channel pads (PAD of zeros on the last axis only) become "pad" layers;
- each ReLU, fused or an operator of its own, goes into the layer before it; each ADD into the
  convolution or resize that produces one of its inputs (read by nothing else), which then adds
  into the other input's buffer; that is allowed only when nothing reads that input afterwards,
  and the layer is moved to the ADD's place so that the input exists when it runs;
- RESIZE_BILINEAR doubling both sides with half-pixel centres becomes a "resize" layer;
- the two RESHAPEs before the outputs are cut, so the raw head maps come out: scores4 (1 channel)
  and boxes4 (16), one anchor per cell of the last map, a cell every 4 input pixels.

Layer lines are export.py's, plus
    resize <out> <in> 2 <relu 0|1> <residual tensor or ->
Any other operator, option, type or shape makes the step fail, and so does an output whose
SHA-256 is not the one given: the detector checks the same digests before it reads the files.
"""
import struct
import sys

from written import write_checked

try:
    import numpy as np
except ImportError as missing:
    sys.exit(f"export_tflite.py: {missing}: install python3-numpy (scripts/setup.sh)")

ADD, CONV, DEPTHWISE, DEQUANTIZE, MAX_POOL, RELU, RESHAPE, RESIZE_BILINEAR, PAD = \
    0, 3, 4, 6, 17, 19, 22, 23, 34
# Operator -> (options type, number of option fields known).
OPTIONS = {ADD: (11, 1), CONV: (1, 6), DEPTHWISE: (2, 7), DEQUANTIZE: (0, 0),
           MAX_POOL: (5, 6), RELU: (0, 0), RESHAPE: (17, 1), RESIZE_BILINEAR: (15, 4),
           PAD: (0, 0)}
FLOAT32, FLOAT16, INT32 = 0, 1, 2
DTYPES = {FLOAT32: "<f4", FLOAT16: "<f2", INT32: "<i4"}
SAME, VALID = 0, 1
NO_ACTIVATION, ACTIVATION_RELU = 0, 1


def fail(message):
    sys.exit(f"export_tflite.py: {message}")


class Flatbuffer:
    """Tables, vectors and scalars of a flatbuffer, bounds-checked."""

    def __init__(self, data):
        self.d = data

    def unpack(self, fmt, at):
        if at < 0 or at + struct.calcsize(fmt) > len(self.d):
            fail("the model file is cut short or damaged")
        return struct.unpack_from(fmt, self.d, at)

    def ref(self, at):
        return at + self.unpack("<I", at)[0]

    def table(self, at):
        vtable = at - self.unpack("<i", at)[0]
        size = self.unpack("<H", vtable)[0]
        if size < 4 or size % 2:
            fail("the model file is damaged")
        count = (size - 4) // 2
        return at, self.unpack("<%dH" % count, vtable + 4)

    @staticmethod
    def present(table, k):
        return k < len(table[1]) and table[1][k] != 0

    def field(self, table, k):
        return table[0] + table[1][k] if self.present(table, k) else None

    def scalar(self, table, k, fmt, default=0):
        at = self.field(table, k)
        return self.unpack(fmt, at)[0] if at is not None else default

    def subtable(self, table, k):
        at = self.field(table, k)
        return self.table(self.ref(at)) if at is not None else None

    def vector(self, table, k):
        at = self.field(table, k)
        if at is None:
            return []
        at = self.ref(at)
        count = self.unpack("<I", at)[0]
        return [at + 4 + 4 * i for i in range(count)]

    def ints(self, table, k):
        at = self.field(table, k)
        if at is None:
            return []
        at = self.ref(at)
        count = self.unpack("<I", at)[0]
        return list(self.unpack("<%di" % count, at + 4))

    def blob(self, table, k):
        at = self.field(table, k)
        if at is None:
            return b""
        at = self.ref(at)
        count = self.unpack("<I", at)[0]
        if at + 4 + count > len(self.d):
            fail("the model file is cut short")
        return self.d[at + 4:at + 4 + count]


def read_graph(path):
    with open(path, "rb") as f:
        fb = Flatbuffer(f.read())
    root = fb.table(fb.ref(0))
    codes = []
    for at in fb.vector(root, 1):
        code = fb.table(fb.ref(at))
        builtin = max(fb.scalar(code, 0, "<b"), fb.scalar(code, 3, "<i"))
        if fb.present(code, 1):
            fail("custom operators are not run by the detector")
        codes.append(builtin)
    buffers = [fb.blob(fb.table(fb.ref(at)), 0) for at in fb.vector(root, 4)]
    subgraphs = fb.vector(root, 2)
    if len(subgraphs) != 1:
        fail("expected one subgraph")
    sub = fb.table(fb.ref(subgraphs[0]))
    tensors = []
    for at in fb.vector(sub, 0):
        t = fb.table(fb.ref(at))
        if any(fb.present(t, k) for k in range(4, len(t[1]))):
            fail("quantized, sparse or otherwise annotated tensors are not run by the detector")
        kind = fb.scalar(t, 1, "<b")
        if kind not in DTYPES:
            fail(f"tensor type {kind} is not run by the detector")
        shape = fb.ints(t, 0)
        buffer = fb.scalar(t, 2, "<I")
        data = buffers[buffer] if buffer < len(buffers) else b""
        value = None
        if data:
            value = np.frombuffer(data, DTYPES[kind])
            if value.size != int(np.prod(shape)):
                fail("a constant does not fill its shape")
            value = value.reshape(shape)
        tensors.append({"shape": shape, "type": kind, "value": value})
    ops = []
    for at in fb.vector(sub, 3):
        t = fb.table(fb.ref(at))
        index = fb.scalar(t, 0, "<I")
        if index >= len(codes):
            fail("an operator has no code")
        code = codes[index]
        if code not in OPTIONS:
            fail(f"unknown operator {code}")
        options_type, known = OPTIONS[code]
        given = fb.scalar(t, 3, "<B")
        options = fb.subtable(t, 4)
        if given not in (0, options_type) or (options is None) != (given == 0):
            fail(f"operator {code} has options of another kind")
        if options is not None and any(fb.present(options, k)
                                       for k in range(known, len(options[1]))):
            fail(f"operator {code} has options the detector does not know")
        if any(fb.present(t, k) for k in range(5, len(t[1]))):
            fail(f"operator {code} has fields the detector does not know")
        ops.append({"code": code, "in": fb.ints(t, 1), "out": fb.ints(t, 2),
                    "opt": (lambda k, fmt, default=0, o=options:
                            fb.scalar(o, k, fmt, default) if o is not None else default)})
    return tensors, fb.ints(sub, 1), fb.ints(sub, 2), ops


def same_pads(size, kernel, stride):
    total = max((-(-size // stride) - 1) * stride + kernel - size, 0)
    return total // 2, total - total // 2


def main(source, weights_path, layers_path, weights_sha, layers_sha):
    tensors, inputs, outputs, ops = read_graph(source)
    if len(inputs) != 1:
        fail("expected one input")
    shape = tensors[inputs[0]]["shape"]
    if len(shape) != 4 or shape[0] != 1 or shape[3] != 3 or tensors[inputs[0]]["type"] != FLOAT32:
        fail(f"expected one NHWC float32 RGB input, not {shape}")
    if len(outputs) != 2:
        fail("expected two outputs")

    consumers = {}
    for index, op in enumerate(ops):
        for t in op["in"]:
            consumers.setdefault(t, []).append(index)

    constants = {}  # tensor -> float32 array

    def constant(t, what):
        if t in constants:
            return constants[t]
        value = tensors[t]["value"]
        if value is None or tensors[t]["type"] != FLOAT32:
            fail(f"{what} is not a float constant")
        return value.astype(np.float32)

    names = {inputs[0]: "input"}
    channels = {"input": 3}

    def name(t):
        if t not in names:
            names[t] = f"t{len(names)}"
        return names[t]

    layers = []    # dicts, in the order they run
    producer = {}  # tensor name -> layer
    blobs = []
    offset = 0

    def feature(t, op_index, what):
        n = name(t)
        if n not in channels or tensors[t]["value"] is not None:
            fail(f"{what} of operator {op_index} is not a feature map")
        if tensors[t]["type"] != FLOAT32:
            fail(f"{what} of operator {op_index} is not float32")
        return n

    def emit(layer, out_tensor, c):
        n = name(out_tensor)
        if n in channels:
            fail(f"tensor {n} written twice")
        layer["out"] = n
        channels[n] = c
        layers.append(layer)
        producer[n] = layer

    def sides(t):
        s = tensors[t]["shape"]
        if len(s) != 4 or s[0] != 1:
            fail(f"unexpected feature shape {s}")
        return s[1], s[2], s[3]

    def only_reader(t, index):
        return consumers.get(t, []) == [index]

    for index, op in enumerate(ops):
        code, ins, outs, opt = op["code"], op["in"], op["out"], op["opt"]
        if len(outs) != 1:
            fail(f"operator {index} has {len(outs)} outputs")
        out = outs[0]
        if code == DEQUANTIZE:
            value = tensors[ins[0]]["value"] if len(ins) == 1 else None
            if value is None or tensors[ins[0]]["type"] != FLOAT16 or \
                    tensors[out]["type"] != FLOAT32:
                fail(f"dequantize {index} does not widen a float16 constant")
            constants[out] = value.astype(np.float32)
        elif code in (CONV, DEPTHWISE):
            depthwise = code == DEPTHWISE
            if len(ins) != 3:
                fail(f"convolution {index} has no bias")
            source = feature(ins[0], index, "the input")
            w = constant(ins[1], f"the weights of convolution {index}")
            b = constant(ins[2], f"the bias of convolution {index}")
            h, wd, c = sides(ins[0])
            padding = opt(0, "<b")
            stride_w, stride_h = opt(1, "<i", 1), opt(2, "<i", 1)
            if depthwise:
                multiplier, activation = opt(3, "<i", 1), opt(4, "<b")
                dilation = (opt(5, "<i", 1), opt(6, "<i", 1))
                if w.ndim != 4 or w.shape[0] != 1 or w.shape[3] != c or multiplier != 1:
                    fail(f"depthwise convolution {index} is not one filter per channel")
                oc, kh, kw, group, per_group = c, w.shape[1], w.shape[2], c, 1
                oihw = w.transpose(3, 0, 1, 2)
            else:
                activation = opt(3, "<b")
                dilation = (opt(4, "<i", 1), opt(5, "<i", 1))
                if w.ndim != 4 or w.shape[3] != c:
                    fail(f"convolution {index} does not fit its input's channels")
                oc, kh, kw, group, per_group = w.shape[0], w.shape[1], w.shape[2], 1, c
                oihw = w.transpose(0, 3, 1, 2)
            if channels[source] != c:
                fail(f"convolution {index} does not fit its input's channels")
            if b.shape != (oc,):
                fail(f"convolution {index} has an unexpected bias")
            if dilation != (1, 1) or stride_h != stride_w or stride_h not in (1, 2) or \
                    activation not in (NO_ACTIVATION, ACTIVATION_RELU) or \
                    padding not in (SAME, VALID):
                fail(f"convolution {index} has options the detector does not run")
            if padding == SAME:
                if h % 2 or wd % 2 or kh % 2 == 0 or kw % 2 == 0:
                    fail(f"convolution {index}: SAME padding on odd sides or an even kernel")
                top, bottom = same_pads(h, kh, stride_h)
                left, right = same_pads(wd, kw, stride_w)
            else:
                top = bottom = left = right = 0
            oh, ow, occ = sides(out)
            if occ != oc or oh != (h + top + bottom - kh) // stride_h + 1 or \
                    ow != (wd + left + right - kw) // stride_w + 1:
                fail(f"convolution {index} has an unexpected output shape")
            weights_at = offset
            blobs.append(np.ascontiguousarray(oihw).astype("<f4").tobytes())
            offset += oihw.size
            bias_at = offset
            blobs.append(b.astype("<f4").tobytes())
            offset += b.size
            emit({"kind": "conv", "in": source, "fields": [
                oc, per_group, kh, kw, group, stride_h, stride_w, top, left, bottom, right,
                weights_at, bias_at], "relu": activation == ACTIVATION_RELU, "residual": "-"},
                out, oc)
        elif code == RELU:
            source = feature(ins[0], index, "the input")
            layer = producer.get(source)
            if layer is None or layer["kind"] not in ("conv", "resize") or layer["relu"] or \
                    not only_reader(ins[0], index) or layer["out"] != source:
                fail(f"ReLU {index} does not follow a layer it can be part of")
            layer["relu"] = True
            names[out] = source
        elif code == ADD:
            if len(ins) != 2 or opt(0, "<b") not in (NO_ACTIVATION, ACTIVATION_RELU):
                fail(f"add {index} has options the detector does not run")
            a, b = (feature(t, index, "an input") for t in ins)
            if sides(ins[0]) != sides(ins[1]) or sides(ins[0]) != sides(out):
                fail(f"add {index} of maps of other shapes")
            fused = None
            for mine, other, tensor in ((b, a, ins[1]), (a, b, ins[0])):
                layer = producer.get(mine)
                if layer is not None and layer["kind"] in ("conv", "resize") and \
                        not layer["relu"] and layer["residual"] == "-" and \
                        only_reader(tensor, index):
                    fused = (layer, other, ins[1] if tensor == ins[0] else ins[0])
                    break
            if fused is None:
                fail(f"add {index} does not follow a layer it can be part of")
            layer, residual, residual_tensor = fused
            if any(u > index for u in consumers.get(residual_tensor, [])):
                fail(f"the residual of add {index} is read after it is added to")
            layer["residual"] = residual
            layer["relu"] = opt(0, "<b") == ACTIVATION_RELU
            # Run where the add is: the residual exists by then.
            layers.remove(layer)
            layers.append(layer)
            names[out] = layer["out"]
        elif code == MAX_POOL:
            source = feature(ins[0], index, "the input")
            h, wd, c = sides(ins[0])
            if opt(1, "<i", 1) != 2 or opt(2, "<i", 1) != 2 or opt(3, "<i") != 2 or \
                    opt(4, "<i") != 2 or opt(5, "<b") != NO_ACTIVATION or h % 2 or wd % 2 or \
                    sides(out) != (h // 2, wd // 2, c):
                fail(f"max pool {index} is not the 2x2 one the detector runs")
            emit({"kind": "maxpool", "in": source}, out, c)
        elif code == PAD:
            source = feature(ins[0], index, "the input")
            pads = tensors[ins[1]]["value"] if len(ins) == 2 else None
            if pads is None or tensors[ins[1]]["type"] != INT32 or pads.shape != (4, 2) or \
                    pads[:3].any() or pads[3, 0] != 0 or pads[3, 1] <= 0:
                fail(f"pad {index} is not a pad of channels at the end")
            h, wd, c = sides(ins[0])
            padded = c + int(pads[3, 1])
            if sides(out) != (h, wd, padded):
                fail(f"pad {index} has an unexpected output shape")
            emit({"kind": "pad", "in": source}, out, padded)
        elif code == RESIZE_BILINEAR:
            source = feature(ins[0], index, "the input")
            size = tensors[ins[1]]["value"] if len(ins) == 2 else None
            h, wd, c = sides(ins[0])
            if opt(0, "<b") or opt(1, "<b") or opt(2, "<b") or not opt(3, "<b"):
                fail(f"resize {index} is not one with half-pixel centres")
            if size is None or tensors[ins[1]]["type"] != INT32 or \
                    list(size) != [2 * h, 2 * wd] or sides(out) != (2 * h, 2 * wd, c):
                fail(f"resize {index} does not double both sides")
            emit({"kind": "resize", "in": source, "relu": False, "residual": "-"}, out, c)
        elif code == RESHAPE:
            if out not in outputs:
                fail(f"reshape {index} does not make an output")
            source = feature(ins[0], index, "the input")
            layer = producer.get(source)
            h, wd, c = sides(ins[0])
            kind = {1: "scores", 16: "boxes"}.get(c)
            if layer is None or layer["kind"] != "conv" or layer["relu"] or \
                    layer["residual"] != "-" or kind is None or \
                    tensors[out]["shape"] != [1, h * wd, c] or not only_reader(ins[0], index):
                fail(f"output {out} does not come from a convolution's head")
            stride = shape[1] // h
            if stride * h != shape[1] or stride * wd != shape[2]:
                fail("the heads do not tile the input")
            head = f"{kind}{stride}"
            if head in channels:
                fail(f"two outputs {head}")
            del producer[source]
            channels[head] = channels.pop(source)
            layer["out"] = head
            names[out] = head
            producer[head] = layer
            layer["output"] = head
        else:
            fail(f"unknown operator {code}")

    heads = sorted(layer["output"] for layer in layers if "output" in layer)
    if heads != ["boxes4", "scores4"]:
        fail(f"expected a scores and a boxes head, not {heads}")

    lines = ["input input 3"]
    for layer in layers:
        if layer["kind"] == "conv":
            lines.append(" ".join(str(v) for v in ["conv", layer["out"], layer["in"]] +
                                  layer["fields"] + [int(layer["relu"]), layer["residual"]]))
        elif layer["kind"] == "resize":
            lines.append(f"resize {layer['out']} {layer['in']} 2 {int(layer['relu'])} "
                         f"{layer['residual']}")
        elif layer["kind"] == "maxpool":
            lines.append(f"maxpool {layer['out']} {layer['in']} 2 2")
        else:
            lines.append(f"pad {layer['out']} {layer['in']} {channels[layer['out']]}")
    for head in heads:
        lines.append(f"output {head} {head}")

    weights = b"".join(blobs)
    text = ("\n".join(lines) + "\n").encode()
    write_checked(weights, text, weights_path, layers_path, weights_sha, layers_sha, fail)


if __name__ == "__main__":
    if len(sys.argv) != 6:
        sys.exit(__doc__)
    main(*sys.argv[1:])
