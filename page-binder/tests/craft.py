#!/usr/bin/env python3
"""Makes the image files the end-to-end tests need that ImageMagick does not write.

  craft.py orient IN OUT N       copy of a JPEG or PNG carrying EXIF orientation N
  craft.py png-header OUT W H    a PNG declaring W x H pixels, with a little valid-looking data
  craft.py long-gray OUT W H     a whole 8-bit gray PNG of W x H pixels (stripes), made row by row
  craft.py bad-zlib IN OUT       a PNG whose image data is damaged, chunk checksums still right
  craft.py idat IN               writes a PNG's image data (all IDAT chunks) to standard output
  craft.py icc OUT NAME          a small RGB matrix/curve ICC profile (sRGB primaries, gamma 2.2)
"""
import struct
import sys
import zlib

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def exif_orientation(n):
    # TIFF header (big-endian), one IFD with one entry: Orientation (0x0112), SHORT, 1 value.
    tiff = b"MM\x00\x2a" + struct.pack(">I", 8)
    tiff += struct.pack(">H", 1) + struct.pack(">HHIHH", 0x0112, 3, 1, n, 0) + struct.pack(">I", 0)
    return tiff


def chunks(data):
    assert data[:8] == PNG_SIGNATURE
    at = 8
    while at < len(data):
        (length,) = struct.unpack(">I", data[at:at + 4])
        kind = data[at + 4:at + 8]
        yield kind, data[at + 8:at + 8 + length]
        at += 12 + length


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def orient(src, dst, n):
    data = open(src, "rb").read()
    if data[:2] == b"\xff\xd8":
        body = b"Exif\x00\x00" + exif_orientation(n)
        out = data[:2] + b"\xff\xe1" + struct.pack(">H", len(body) + 2) + body + data[2:]
    else:
        out = PNG_SIGNATURE
        for kind, body in chunks(data):
            out += chunk(kind, body)
            if kind == b"IHDR":
                out += chunk(b"eXIf", exif_orientation(n))
    open(dst, "wb").write(out)


def png_header(dst, w, h):
    ihdr = struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)
    idat = zlib.compress(b"\x00" + b"\x80" * 30 * 3)
    open(dst, "wb").write(PNG_SIGNATURE + chunk(b"IHDR", ihdr) + chunk(b"IDAT", idat) +
                          chunk(b"IEND", b""))


def long_gray(dst, w, h):
    ihdr = struct.pack(">IIBBBBB", w, h, 8, 0, 0, 0, 0)
    packer = zlib.compressobj(6)
    rows = [b"\x00" + bytes([shade]) * w for shade in (0x20, 0xE0)]
    data = b"".join(packer.compress(rows[(y // 64) % 2]) for y in range(h)) + packer.flush()
    open(dst, "wb").write(PNG_SIGNATURE + chunk(b"IHDR", ihdr) + chunk(b"IDAT", data) +
                          chunk(b"IEND", b""))


def bad_zlib(src, dst):
    out = PNG_SIGNATURE
    for kind, body in chunks(open(src, "rb").read()):
        if kind == b"IDAT":
            body = body[:2] + bytes(b ^ 0x5A for b in body[2:12]) + body[12:]
        out += chunk(kind, body)
    open(dst, "wb").write(out)


def idat(src):
    sys.stdout.buffer.write(b"".join(b for k, b in chunks(open(src, "rb").read()) if k == b"IDAT"))


def s15(v):
    return struct.pack(">i", round(v * 65536))


def icc(dst, name):
    def xyz(x, y, z):
        return b"XYZ \x00\x00\x00\x00" + s15(x) + s15(y) + s15(z)

    text = name.encode()
    desc = (b"desc\x00\x00\x00\x00" + struct.pack(">I", len(text) + 1) + text + b"\x00" +
            b"\x00" * 8 + b"\x00" * 3 + b"\x00" * 67)
    tags = [
        (b"desc", desc),
        (b"cprt", b"text\x00\x00\x00\x00" + b"no copyright\x00"),
        (b"wtpt", xyz(0.9642, 1.0, 0.8249)),
        (b"rXYZ", xyz(0.4361, 0.2225, 0.0139)),
        (b"gXYZ", xyz(0.3851, 0.7169, 0.0971)),
        (b"bXYZ", xyz(0.1431, 0.0606, 0.7141)),
        (b"rTRC", b"curv\x00\x00\x00\x00" + struct.pack(">IH", 1, 0x0233) + b"\x00\x00"),
    ]
    tags += [(b"gTRC", tags[-1][1]), (b"bTRC", tags[-1][1])]
    table = struct.pack(">I", len(tags))
    body = b""
    at = 128 + 4 + 12 * len(tags)
    for sig, data in tags:
        table += sig + struct.pack(">II", at + len(body), len(data))
        body += data + b"\x00" * (-len(data) % 4)
    size = 128 + len(table) + len(body)
    header = (struct.pack(">I", size) + b"\x00" * 4 + bytes([2, 0x10, 0, 0]) + b"mntrRGB XYZ " +
              struct.pack(">6H", 2024, 1, 1, 0, 0, 0) + b"acsp" + b"\x00" * 24 +
              struct.pack(">I", 0) + s15(0.9642) + s15(1.0) + s15(0.8249) + b"\x00" * 48)
    assert len(header) == 128
    open(dst, "wb").write(header + table + body)


if __name__ == "__main__":
    cmd, args = sys.argv[1], sys.argv[2:]
    if cmd == "orient":
        orient(args[0], args[1], int(args[2]))
    elif cmd == "png-header":
        png_header(args[0], int(args[1]), int(args[2]))
    elif cmd == "long-gray":
        long_gray(args[0], int(args[1]), int(args[2]))
    elif cmd == "bad-zlib":
        bad_zlib(args[0], args[1])
    elif cmd == "idat":
        idat(args[0])
    elif cmd == "icc":
        icc(args[0], args[1])
    else:
        sys.exit(__doc__)
