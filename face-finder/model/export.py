#!/usr/bin/env python3
"""Writes the face network as the detector runs it: one flat file of weights and a list of layers.

    export.py <network.onnx> <out.weights> <out.layers> <weights sha256> <layers sha256>

The network (the published 256x256 one) is convolutional throughout except for a few nodes that
fix its size; they are read here for what they mean, so the detector runs on any input whose sides
are multiples of 32:
- the input arrives as NHWC and goes through one Transpose: the detector feeds NCHW directly;
- two channel pads made of a constant block of zeros (ConstantOfShape) joined to the feature map
  (Concat): each becomes a "pad" layer of the channel axis;
- four tails (Transpose to NHWC, Reshape to one row per anchor) before the outputs: cut, so the raw
  head maps come out, named after what they hold: scores16 (2 channels), boxes16 (32), scores32
  (6), boxes32 (96). Anchor k of a cell has its score in channel k and its 16 box values in
  channels 16k .. 16k+15.
Each convolution takes with it the Add of a residual and the Relu that follow it, so the detector
runs them as one step writing into the residual's buffer; that is allowed only when nothing reads
the residual afterwards, and checked here.

The weights file is every convolution's weights (ONNX's OIHW order) then its bias, float32 little
endian, one after the other. The layers file is text, one layer a line:
    input <tensor> <channels>
    conv <out> <in> <outC> <inC/group> <kh> <kw> <group> <strideH> <strideW> <padTop> <padLeft>
         <padBottom> <padRight> <weightsOffset> <biasOffset> <relu 0|1> <residual tensor or ->
    maxpool <out> <in> <kernel> <stride>
    pad <out> <in> <channels>
    output <name> <tensor>
(offsets in floats; a conv line is written on one line). Any other operator, attribute or shape
than this network's makes the step fail, and so does an output whose SHA-256 is not the one given:
the detector checks the same digests before it reads the files.
"""
import sys

from written import write_checked

try:
    import numpy as np
    import onnx
    from onnx import helper, numpy_helper
except ImportError as missing:
    sys.exit(f"export.py: {missing}: install python3-onnx and python3-numpy (scripts/setup.sh), "
             "or set FACE_MODEL_PYTHON to a python3 that has them")


def fail(message):
    sys.exit(f"export.py: {message}")


def attributes(node):
    return {a.name: helper.get_attribute_value(a) for a in node.attribute}


def main(source, weights_path, layers_path, weights_sha, layers_sha):
    graph = onnx.load(source).graph
    nodes = list(graph.node)
    initializers = {i.name: numpy_helper.to_array(i) for i in graph.initializer}
    consumers = {}
    for index, n in enumerate(nodes):
        for name in n.input:
            consumers.setdefault(name, []).append(index)
    producer = {out: index for index, n in enumerate(nodes) for out in n.output}

    known = {"Transpose", "Conv", "Add", "Relu", "MaxPool", "ConstantOfShape", "Concat",
             "Reshape"}
    for n in nodes:
        if n.op_type not in known:
            fail(f"unknown operator {n.op_type}")

    if len(graph.input) != 1:
        fail("expected one input")
    first = consumers.get(graph.input[0].name, [])
    if len(first) != 1 or nodes[first[0]].op_type != "Transpose" or \
            attributes(nodes[first[0]]).get("perm") != [0, 3, 1, 2]:
        fail("expected the input to go through one NHWC to NCHW Transpose")
    done = {first[0]}

    names = {}

    def short(tensor):
        if tensor not in names:
            names[tensor] = f"t{len(names)}"
        return names[tensor]

    names[nodes[first[0]].output[0]] = "input"
    channels = {"input": 3}
    lines = ["input input 3"]
    blobs = []
    offset = 0
    # The network's outputs: their tails, cut.
    tails = {}
    for out in graph.output:
        reshape = producer.get(out.name)
        if reshape is None or nodes[reshape].op_type != "Reshape":
            fail(f"expected {out.name} to come from a Reshape")
        transpose = producer.get(nodes[reshape].input[0])
        if transpose is None or nodes[transpose].op_type != "Transpose":
            fail(f"expected {out.name} to come from a Transpose")
        dims = [d.dim_value for d in out.type.tensor_type.shape.dim]
        stride = {512: 16, 384: 32}.get(dims[1])
        kind = {1: "scores", 16: "boxes"}.get(dims[2])
        if stride is None or kind is None:
            fail(f"unexpected output shape {dims}")
        tails[nodes[transpose].input[0]] = f"{kind}{stride}"
        done.update({reshape, transpose})

    def single_consumer(tensor, op):
        users = consumers.get(tensor, [])
        if len(users) == 1 and nodes[users[0]].op_type == op and users[0] not in done:
            return users[0]
        return None

    for index, n in enumerate(nodes):
        if index in done:
            continue
        a = attributes(n)
        if n.op_type == "Conv":
            w = initializers.get(n.input[1])
            b = initializers.get(n.input[2]) if len(n.input) > 2 else None
            if w is None or w.ndim != 4 or w.dtype != np.float32:
                fail(f"convolution {n.name} has no float32 OIHW weights")
            group = a.get("group", 1)
            kh, kw = a.get("kernel_shape", list(w.shape[2:]))
            strides = a.get("strides", [1, 1])
            pads = a.get("pads", [0, 0, 0, 0])
            if [kh, kw] != list(w.shape[2:]) or a.get("dilations", [1, 1]) != [1, 1] or \
                    len(pads) != 4 or set(a) - {"group", "kernel_shape", "strides", "pads",
                                                "dilations"}:
                fail(f"convolution {n.name} has attributes the detector does not run")
            if w.shape[0] % group or w.shape[1] * group != channels.get(short(n.input[0])):
                fail(f"convolution {n.name} does not fit its input's channels")
            if b is None:
                b = np.zeros(w.shape[0], np.float32)
            if b.shape != (w.shape[0],) or b.dtype != np.float32:
                fail(f"convolution {n.name} has an unexpected bias")
            weights_at = offset
            blobs.append(np.ascontiguousarray(w).astype("<f4").tobytes())
            offset += w.size
            bias_at = offset
            blobs.append(np.ascontiguousarray(b).astype("<f4").tobytes())
            offset += b.size
            out = n.output[0]
            residual = "-"
            add = single_consumer(out, "Add")
            if add is not None:
                other = [x for x in nodes[add].input if x != out]
                if len(other) != 1:
                    fail(f"unexpected residual add after {n.name}")
                later = [u for u in consumers.get(other[0], []) if u > index and u != add]
                if later:
                    fail(f"the residual of {n.name} is read after it is added to")
                residual = short(other[0])
                done.add(add)
                out = nodes[add].output[0]
            relu = 0
            after = single_consumer(out, "Relu")
            if after is not None:
                relu = 1
                done.add(after)
                out = nodes[after].output[0]
            source_name = short(n.input[0])
            if out in tails:
                names[out] = tails[out]
            channels[short(out)] = w.shape[0]
            if residual != "-" and channels[residual] != w.shape[0]:
                fail(f"the residual of {n.name} has other channels")
            lines.append(" ".join(str(v) for v in [
                "conv", short(out), source_name, w.shape[0], w.shape[1], kh, kw, group,
                strides[0], strides[1], pads[0], pads[1], pads[2], pads[3], weights_at, bias_at,
                relu, residual]))
        elif n.op_type == "MaxPool":
            kernel = a.get("kernel_shape")
            strides = a.get("strides")
            if kernel != [2, 2] or strides != [2, 2] or a.get("pads", [0, 0, 0, 0]) != [0, 0, 0, 0] \
                    or set(a) - {"kernel_shape", "strides", "pads"}:
                fail(f"max pool {n.name} is not the 2x2 one the detector runs")
            channels[short(n.output[0])] = channels[short(n.input[0])]
            lines.append(f"maxpool {short(n.output[0])} {short(n.input[0])} 2 2")
        elif n.op_type == "ConstantOfShape":
            shape = initializers.get(n.input[0])
            concat = single_consumer(n.output[0], "Concat")
            if shape is None or shape.shape != (4,) or concat is None:
                fail("expected each block of zeros to be joined by one Concat")
            c = nodes[concat]
            if list(c.input)[1] != n.output[0] or attributes(c).get("axis") != 1:
                fail("expected a channel pad")
            value = attributes(n).get("value")
            if value is not None and numpy_helper.to_array(value).any():
                fail("expected a block of zeros")
            done.add(concat)
            # The padded map's channels: its source's, plus the block's.
            padded = channels[short(c.input[0])] + int(shape[1])
            channels[short(c.output[0])] = padded
            lines.append(f"pad {short(c.output[0])} {short(c.input[0])} {padded}")
        else:
            fail(f"{n.op_type} node {n.name} is not part of a pattern the detector runs")
        done.add(index)

    for out_name in sorted(tails.values()):
        lines.append(f"output {out_name} {out_name}")
    if "pad" not in " ".join(lines) or sum(1 for line in lines if line.startswith("pad ")) != 2:
        fail("expected two channel pads")
    for tensor, name in tails.items():
        if names.get(tensor) != name:
            fail(f"output {name} does not come from a convolution")

    weights = b"".join(blobs)
    layers = ("\n".join(lines) + "\n").encode()
    write_checked(weights, layers, weights_path, layers_path, weights_sha, layers_sha, fail)


if __name__ == "__main__":
    if len(sys.argv) != 6:
        sys.exit(__doc__)
    main(*sys.argv[1:])
