#!/usr/bin/python3
"""A reference forward pass of MediaPipe's full-range face detector (a .tflite file) in numpy.

Usage: full_range.py MODEL IMAGE [--size N] [--threshold T]

The image is letterboxed into an N x N input (192 is the model's own size; the network is fully
convolutional, so other multiples of 32 run too), the boxes found are printed as JSON in the
image's pixels, best first. A development tool: it knows only the operators this graph uses and
stops on any other. The flatbuffer is read with struct (TFLite's schema field numbers); the
weights stored as float16 behind DEQUANTIZE are widened once.
"""
import argparse
import json
import struct

import numpy as np
from PIL import Image

ADD, CONV, DEPTHWISE, DEQUANTIZE, MAX_POOL, RELU, RESHAPE, RESIZE_BILINEAR, PAD = \
    0, 3, 4, 6, 17, 19, 22, 23, 34
DTYPES = {0: np.float32, 1: np.float16, 2: np.int32}


class Graph:
    """The tensors, constants and operators of the first subgraph."""

    def __init__(self, path):
        with open(path, "rb") as f:
            self.d = f.read()
        root = self.table(self.ref(0))
        codes = []
        for e in self.vec(self.field(root, 1)):
            t = self.table(self.ref(e))
            codes.append(max(self.byte(t, 0), self.int(t, 3)))
        buffers = []
        for e in self.vec(self.field(root, 4)):
            p = self.field(self.table(self.ref(e)), 0)
            buffers.append(b"" if p is None else self.bytes(p))
        sub = self.table(self.ref(self.vec(self.field(root, 2))[0]))
        self.shapes, self.consts = [], {}
        for i, e in enumerate(self.vec(self.field(sub, 0))):
            t = self.table(self.ref(e))
            shape, kind, buf = self.ints(self.field(t, 0)), self.byte(t, 1), self.int(t, 2)
            self.shapes.append(shape)
            if buf < len(buffers) and buffers[buf]:
                self.consts[i] = np.frombuffer(buffers[buf], DTYPES[kind]).reshape(shape)
        self.inputs = self.ints(self.field(sub, 1))
        self.outputs = self.ints(self.field(sub, 2))
        self.ops = []
        for e in self.vec(self.field(sub, 3)):
            t = self.table(self.ref(e))
            p = self.field(t, 4)
            self.ops.append((codes[self.int(t, 0)], self.ints(self.field(t, 1)),
                             self.ints(self.field(t, 2)), self.table(self.ref(p)) if p else None))

    def u32(self, o):
        return struct.unpack_from("<I", self.d, o)[0]

    def ref(self, p):
        return p + self.u32(p)

    def table(self, o):
        vt = o - struct.unpack_from("<i", self.d, o)[0]
        n = (struct.unpack_from("<H", self.d, vt)[0] - 4) // 2
        return o, struct.unpack_from("<%dH" % n, self.d, vt + 4)

    def field(self, t, k):
        o, f = t
        return o + f[k] if k < len(f) and f[k] else None

    def byte(self, t, k, default=0):
        p = self.field(t, k) if t else None
        return struct.unpack_from("<b", self.d, p)[0] if p is not None else default

    def int(self, t, k, default=0):
        p = self.field(t, k) if t else None
        return struct.unpack_from("<i", self.d, p)[0] if p is not None else default

    def vec(self, p):
        p = self.ref(p)
        return [p + 4 + 4 * k for k in range(self.u32(p))]

    def ints(self, p):
        if p is None:
            return []
        p = self.ref(p)
        n = self.u32(p)
        return list(struct.unpack_from("<%di" % n, self.d, p + 4))

    def bytes(self, p):
        p = self.ref(p)
        return self.d[p + 4:p + 4 + self.u32(p)]


def same_padding(n, k, s):
    total = max((-(-n // s) - 1) * s + k - n, 0)
    return total // 2, total - total // 2


def convolution(x, w, b, stride, same, depthwise):
    """x NHWC; w OHWI, or 1HWC for a depthwise convolution (multiplier 1)."""
    kh, kw = w.shape[1], w.shape[2]
    pads = [same_padding(x.shape[1], kh, stride), same_padding(x.shape[2], kw, stride)] \
        if same else [(0, 0), (0, 0)]
    xp = np.pad(x, ((0, 0), pads[0], pads[1], (0, 0)))
    oh = (xp.shape[1] - kh) // stride + 1
    ow = (xp.shape[2] - kw) // stride + 1
    taps = [xp[:, i:i + stride * (oh - 1) + 1:stride, j:j + stride * (ow - 1) + 1:stride, :]
            for i in range(kh) for j in range(kw)]
    if depthwise:
        out = sum(t * w[0, k // kw, k % kw, :] for k, t in enumerate(taps))
    else:
        out = np.concatenate(taps, axis=3) @ w.transpose(1, 2, 3, 0).reshape(-1, w.shape[0])
    return out + b


def activation(x, kind):
    if kind not in (0, 1):
        raise ValueError("activation %d" % kind)
    return np.maximum(x, 0) if kind == 1 else x


def resize_bilinear(x, oh, ow, align_corners, half_pixel):
    """TFLite's RESIZE_BILINEAR, both coordinate conventions."""
    def taps(o, n):
        scale = (n - 1) / (o - 1) if align_corners and o > 1 else n / o
        i = np.arange(o, dtype=np.float64)
        src = np.maximum((i + 0.5) * scale - 0.5, 0) if half_pixel else i * scale
        lo = np.minimum(np.floor(src).astype(int), n - 1)
        return lo, np.minimum(lo + 1, n - 1), (src - lo).astype(np.float32)
    y0, y1, fy = taps(oh, x.shape[1])
    x0, x1, fx = taps(ow, x.shape[2])
    fy, fx = fy[None, :, None, None], fx[None, None, :, None]
    rows = x[:, y0] * (1 - fy) + x[:, y1] * fy
    return rows[:, :, x0] * (1 - fx) + rows[:, :, x1] * fx


def run(g, image):
    """The regressors [1, A, 16] and the raw scores [1, A, 1] of an NHWC float input."""
    v = {k: a.astype(np.float32) if a.dtype == np.float16 else a for k, a in g.consts.items()}
    v[g.inputs[0]] = image.astype(np.float32)
    for code, ins, outs, opt in g.ops:
        if code == DEQUANTIZE:
            y = v[ins[0]].astype(np.float32)
        elif code in (CONV, DEPTHWISE):
            dw = code == DEPTHWISE
            if g.int(opt, 1, 1) != g.int(opt, 2, 1) or (dw and g.int(opt, 3, 1) != 1):
                raise ValueError("convolution options")
            y = convolution(v[ins[0]], v[ins[1]], v[ins[2]], g.int(opt, 1, 1),
                            g.byte(opt, 0) == 0, dw)
            y = activation(y, g.byte(opt, 4 if dw else 3))
        elif code == ADD:
            y = activation(v[ins[0]] + v[ins[1]], g.byte(opt, 0))
        elif code == RELU:
            y = np.maximum(v[ins[0]], 0)
        elif code == MAX_POOL:
            s, k = g.int(opt, 1), g.int(opt, 3)
            if k != s or g.int(opt, 4) != k:
                raise ValueError("pooling options")
            x = v[ins[0]]
            n, h, w, c = x.shape
            y = x[:, :h // s * s, :w // s * s].reshape(n, h // s, s, w // s, s, c).max(axis=(2, 4))
        elif code == PAD:
            y = np.pad(v[ins[0]], [tuple(r) for r in v[ins[1]]])
        elif code == RESIZE_BILINEAR:
            x = v[ins[0]]
            y = resize_bilinear(x, 2 * x.shape[1], 2 * x.shape[2], g.byte(opt, 2), g.byte(opt, 3))
        elif code == RESHAPE:
            y = v[ins[0]].reshape(1, -1, g.shapes[outs[0]][-1])
        else:
            raise ValueError("operator %d" % code)
        v[outs[0]] = y.astype(np.float32)
    out = [v[o] for o in g.outputs]
    return [o for o in out if o.shape[-1] == 16][0], [o for o in out if o.shape[-1] == 1][0]


def boxes(g, rgb, threshold, overlap=0.3):
    """Boxes (x, y, w, h in the input's pixels, score) of an N x N RGB uint8 array, best first."""
    n = rgb.shape[0]
    reg, raw = run(g, (rgb.astype(np.float32) / 127.5 - 1)[None])
    reg, score = reg[0], 1 / (1 + np.exp(-np.clip(raw[0, :, 0], -100, 100)))
    cells = n // 4
    centre = (np.arange(cells) + 0.5) * 4
    ax, ay = [a.ravel() for a in np.meshgrid(centre, centre)]
    cx, cy, w, h = ax + reg[:, 0], ay + reg[:, 1], reg[:, 2], reg[:, 3]
    kept = []
    for i in np.argsort(-score):
        if score[i] < threshold:
            break
        b = (cx[i] - w[i] / 2, cy[i] - h[i] / 2, w[i], h[i])
        if all(iou(b, k) < overlap for k, _ in kept):
            kept.append((b, float(score[i])))
    return kept


def iou(a, b):
    iw = max(0, min(a[0] + a[2], b[0] + b[2]) - max(a[0], b[0]))
    ih = max(0, min(a[1] + a[3], b[1] + b[3]) - max(a[1], b[1]))
    inter = iw * ih
    return inter / (a[2] * a[3] + b[2] * b[3] - inter)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("model")
    ap.add_argument("image")
    ap.add_argument("--size", type=int, default=192)
    ap.add_argument("--threshold", type=float, default=0.5)
    a = ap.parse_args()
    g = Graph(a.model)
    im = Image.open(a.image).convert("RGB")
    scale = a.size / max(im.size)
    frame = Image.new("RGB", (a.size, a.size))
    frame.paste(im.resize((round(im.width * scale), round(im.height * scale)), Image.BILINEAR))
    found = boxes(g, np.asarray(frame), a.threshold)
    print(json.dumps([{"x": round(b[0] / scale, 1), "y": round(b[1] / scale, 1),
                       "width": round(b[2] / scale, 1), "height": round(b[3] / scale, 1),
                       "confidence": round(s, 3)} for b, s in found]))


if __name__ == "__main__":
    main()
