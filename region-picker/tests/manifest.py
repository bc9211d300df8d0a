#!/usr/bin/env python3
"""Writes a frozen-screen manifest on standard output, for the end-to-end tests.

manifest.py ENTRY...   where ENTRY is ID=WIDTHxHEIGHT:COLOURS[:KIND]
  COLOURS: one hex colour (the whole image) or four, comma-separated (the quadrants: top left,
  top right, bottom left, bottom right). The images are PNGs made here, with the standard
  library alone: 8-bit RGB, or by KIND 16-bit RGB ("16") or 1-bit gray ("g1": each colour
  000000 or ffffff; "g1i" the same interlaced), small however large the image. ID=raw:TEXT puts
  TEXT as it is in "png".
"""
import base64
import json
import struct
import sys
import zlib


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def packed(bits):
    bits = bits + [0] * (-len(bits) % 8)
    return b"\0" + bytes(int("".join(map(str, bits[i:i + 8])), 2) for i in range(0, len(bits), 8))


def row(width, left, right, kind):
    half = width // 2
    if kind == "g1":
        return packed([left[0] >> 7] * half + [right[0] >> 7] * (width - half))
    if kind == "16":  # each 8-bit sample v as v * 257
        left, right = (bytes(b for v in c for b in (v, v)) for c in (left, right))
    return b"\0" + left * half + right * (width - half)


def png(width, height, colours, kind):
    cs = [bytes.fromhex(c) for c in colours]
    if len(cs) == 1:
        cs = cs * 4
    half_h = height // 2
    squeeze = zlib.compressobj(1)
    if kind == "g1i":  # Adam7: each pass's rows, of its columns only
        half = width // 2
        top = [cs[0][0] >> 7] * half + [cs[1][0] >> 7] * (width - half)
        bottom = [cs[2][0] >> 7] * half + [cs[3][0] >> 7] * (width - half)
        data = b""
        for y0, x0, dy, dx in ((0, 0, 8, 8), (0, 4, 8, 8), (4, 0, 8, 4), (0, 2, 4, 4), (2, 0, 4, 2), (0, 1, 2, 2),
                               (1, 0, 2, 1)):
            if x0 >= width:
                continue
            rows = packed(top[x0::dx]), packed(bottom[x0::dx])
            data += b"".join(squeeze.compress(rows[y >= half_h]) for y in range(y0, height, dy))
    else:
        top, bottom = row(width, cs[0], cs[1], kind), row(width, cs[2], cs[3], kind)
        data = b"".join(squeeze.compress(r) for r in [top] * half_h + [bottom] * (height - half_h))
    data += squeeze.flush()
    depth, colour = {"g1": (1, 0), "g1i": (1, 0), "16": (16, 2)}.get(kind, (8, 2))
    interlace = 1 if kind == "g1i" else 0
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, interlace))
            + chunk(b"IDAT", data) + chunk(b"IEND", b""))


entries = []
made = {}
for arg in sys.argv[1:]:
    ident, picture = arg.split("=", 1)
    if picture.startswith("raw:"):
        text = picture[4:]
    else:
        size, colours, kind = (picture.split(":") + [""])[:3]
        w, h = (int(v) for v in size.split("x"))
        if picture not in made:  # the same picture for several displays is made once
            made[picture] = base64.b64encode(png(w, h, colours.split(","), kind)).decode()
        text = made[picture]
    entries.append({"id": int(ident), "png": text})
sys.stdout.write(json.dumps(entries, separators=(",", ":")))
