#!/usr/bin/env python3
"""Makes the 256x256 face network run on any input whose sides are multiples of 32.

    any_size.py <network.onnx> <out.onnx>

The network is convolutional throughout except for a few nodes that fix its size:
- the input arrives as NHWC and is transposed to NCHW by the first node: the input becomes that
  node's output, NCHW of any size and batch ("input", N x 3 x H x W, RGB in [-1, 1]);
- two channel pads made of a constant block of zeros of a fixed shape (ConstantOfShape) joined to
  the feature map (Concat): each becomes a Pad of the channel axis alone;
- four tails (Transpose to NHWC, Reshape to one row per anchor) before the outputs: cut, so the raw
  head maps come out as NCHW, named after what they hold: "scores16" (N x 2 x H/16 x W/16),
  "boxes16" (N x 32 x H/16 x W/16), "scores32" (N x 6 x H/32 x W/32), "boxes32" (N x 96 x ...).
  Anchor k of a cell has its score in channel k and its 16 box values in channels 16k .. 16k+15.
Every other node, and every weight, is left as it is. Fails loudly when the network is not the
one expected.
"""
import sys

import numpy as np
import onnx
from onnx import helper, numpy_helper


def fail(message):
    sys.exit(f"any_size.py: {message}")


def main(source, target):
    model = onnx.load(source)
    graph = model.graph
    nodes = list(graph.node)
    producer = {out: n for n in nodes for out in n.output}
    initializers = {i.name: i for i in graph.initializer}

    # The input transpose: its output becomes the new input.
    if len(graph.input) != 1:
        fail("expected one input")
    first = [n for n in nodes if graph.input[0].name in n.input]
    if len(first) != 1 or first[0].op_type != "Transpose":
        fail("expected the input to go through one Transpose")
    transpose = first[0]
    nchw = transpose.output[0]
    remove = [transpose]

    # The channel pads.
    new_nodes = {}
    pads_made = 0
    for n in nodes:
        if n.op_type != "ConstantOfShape":
            continue
        shape = numpy_helper.to_array(initializers[n.input[0]])
        concat = [c for c in nodes if c.op_type == "Concat" and n.output[0] in c.input]
        if len(concat) != 1 or list(concat[0].input)[1] != n.output[0]:
            fail("expected each block of zeros to be appended by one Concat")
        if shape.shape != (4,) or helper.get_attribute_value(concat[0].attribute[0]) != 1:
            fail("expected a channel pad")
        pads_name = f"{concat[0].output[0]}_pads"
        graph.initializer.append(numpy_helper.from_array(
            np.array([0, 0, 0, 0, 0, int(shape[1]), 0, 0], dtype=np.int64), pads_name))
        new_nodes[id(concat[0])] = helper.make_node(
            "Pad", [concat[0].input[0], pads_name], [concat[0].output[0]],
            name=f"{concat[0].name or concat[0].output[0]}_as_pad", mode="constant")
        remove.append(n)
        pads_made += 1
    if pads_made != 2:
        fail(f"expected two channel pads, found {pads_made}")

    # The output tails: Reshape <- Transpose <- the head's convolution. Named by the output's shape.
    new_outputs = []
    for out in graph.output:
        reshape = producer.get(out.name)
        if reshape is None or reshape.op_type != "Reshape":
            fail(f"expected {out.name} to come from a Reshape")
        tail = producer[reshape.input[0]]
        if tail.op_type != "Transpose":
            fail(f"expected {out.name} to come from a Transpose")
        dims = [d.dim_value for d in out.type.tensor_type.shape.dim]
        stride = {512: 16, 384: 32}.get(dims[1])
        kind = {1: "scores", 16: "boxes"}.get(dims[2])
        if stride is None or kind is None:
            fail(f"unexpected output shape {dims}")
        head = tail.input[0]
        # An Identity gives the head's map its name.
        name = f"{kind}{stride}"
        new_nodes[id(reshape)] = helper.make_node("Identity", [head], [name], name=name)
        remove.append(tail)
        channels = dims[2] * {16: 2, 32: 6}[stride]
        new_outputs.append(helper.make_tensor_value_info(
            name, onnx.TensorProto.FLOAT, ["batch", channels, f"height/{stride}", f"width/{stride}"]))

    kept = []
    removed = {id(n) for n in remove}
    for n in nodes:
        if id(n) in removed:
            continue
        kept.append(new_nodes.get(id(n), n))
    for n in kept:
        for i, name in enumerate(n.input):
            if name == nchw:
                n.input[i] = "input"
    del graph.node[:]
    graph.node.extend(kept)
    del graph.input[:]
    graph.input.append(helper.make_tensor_value_info(
        "input", onnx.TensorProto.FLOAT, ["batch", 3, "height", "width"]))
    del graph.output[:]
    graph.output.extend(sorted(new_outputs, key=lambda o: o.name))
    # Shapes recorded for the fixed size no longer hold.
    del graph.value_info[:]
    # Initializers no longer used (the zero blocks' shapes, the reshapes' targets).
    used = {name for n in graph.node for name in n.input}
    unused = [i for i in graph.initializer if i.name not in used]
    for i in unused:
        graph.initializer.remove(i)
    onnx.checker.check_model(model)
    onnx.save(model, target)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
