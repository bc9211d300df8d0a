#!/usr/bin/env python3
"""Writes a frozen-screen manifest on standard output, for the end-to-end tests.

manifest.py ENTRY...   where ENTRY is ID=WIDTHxHEIGHT:COLOURS
  COLOURS: one hex colour (the whole image) or four, comma-separated (the quadrants: top left,
  top right, bottom left, bottom right). The images are RGB PNGs made here, with the standard
  library alone. ID=raw:TEXT puts TEXT as it is in "png".
"""
import base64
import json
import struct
import sys
import zlib


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def png(width, height, colours):
    cs = [bytes.fromhex(c) for c in colours]
    if len(cs) == 1:
        cs = cs * 4
    half_w, half_h = width // 2, height // 2
    top = b"\0" + cs[0] * half_w + cs[1] * (width - half_w)
    bottom = b"\0" + cs[2] * half_w + cs[3] * (width - half_w)
    raw = top * half_h + bottom * (height - half_h)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 1)) + chunk(b"IEND", b""))


entries = []
for arg in sys.argv[1:]:
    ident, picture = arg.split("=", 1)
    if picture.startswith("raw:"):
        text = picture[4:]
    else:
        size, colours = picture.split(":")
        w, h = (int(v) for v in size.split("x"))
        text = base64.b64encode(png(w, h, colours.split(","))).decode()
    entries.append({"id": int(ident), "png": text})
sys.stdout.write(json.dumps(entries, separators=(",", ":")))
