#!/usr/bin/env python3
"""Makes the image files the end-to-end tests need that ImageMagick does not write.

  craft.py orient IN OUT N       copy of a JPEG or PNG carrying EXIF orientation N
  craft.py png-header OUT W H    a PNG declaring W x H pixels, with a little valid-looking data
  craft.py long-gray OUT W H     a whole 8-bit gray PNG of W x H pixels (stripes), made row by row
  craft.py long-rgba OUT W H     the same in 8-bit RGBA: stripes of colour and of transparency
  craft.py bad-zlib IN OUT       a PNG whose image data is damaged, chunk checksums still right
  craft.py idat IN               writes a PNG's image data (all IDAT chunks) to standard output
  craft.py icc OUT NAME          a small RGB matrix/curve ICC profile (sRGB primaries, gamma 2.2)
  craft.py heic-grid IN OUT W H [AW AH]
                                 the one-tile HEIC IN (as heif-enc writes it) rebuilt with a grid
                                 of W x H output pixels, its declared size kept; with AW AH, an
                                 alpha image too, a grid of AW x AH over the same tile
  craft.py heic-tile IN OUT W H  the same with a grid of W x H whose tile and image also declare
                                 W x H, whatever size the tile's data codes
  craft.py gif OUT CW CH FW FH   a GIF of a CW x CH canvas whose one frame is FW x FH, starting
                                 with a pixel of colour 1 and cut short there
  craft.py jpeg-flat OUT W H      a whole baseline gray JPEG of W x H pixels, all mid-gray, in
                                 about W x H / 32 bytes
  craft.py webp-frame OUT CW CH FW FH
                                 an extended WebP of a CW x CH canvas holding a lossless frame
                                 that declares FW x FH (its data cut short)
  craft.py tiff-tile OUT W H TW TH
                                 an 8-bit RGB TIFF of W x H in one tile of TW x TH (not all there)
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


def long_rgba(dst, w, h):
    ihdr = struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)
    packer = zlib.compressobj(1)
    rows = [b"\x00" + bytes(pixel) * w for pixel in ((0x20, 0x60, 0xC0, 0xFF), (0xE0, 0x30, 0x20, 0x80))]
    with open(dst, "wb") as out:
        out.write(PNG_SIGNATURE + chunk(b"IHDR", ihdr))
        data = b""
        for y in range(h):
            data += packer.compress(rows[(y // 64) % 2])
            if len(data) > 1 << 20:
                out.write(chunk(b"IDAT", data))
                data = b""
        out.write(chunk(b"IDAT", data + packer.flush()) + chunk(b"IEND", b""))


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


def gif(dst, cw, ch, fw, fh):
    # 3-bit codes: clear, one pixel of colour 1, end. Any frame larger than 1 x 1 is cut short.
    head = b"GIF89a" + struct.pack("<HHBBB", cw, ch, 0x81, 0, 0) + b"\x00\x00\x00\xff\x00\x00" * 2
    desc = b"\x2c" + struct.pack("<HHHHB", 0, 0, fw, fh, 0)
    data = b"\x02\x4c\x01\x00"  # one sub-block of two bytes, then the terminator
    open(dst, "wb").write(head + desc + b"\x02" + data + b"\x3b")


def jpeg_flat(dst, w, h):
    def segment(marker, body):
        return bytes([0xFF, marker]) + struct.pack(">H", len(body) + 2) + body

    one_code = bytes([1] + [0] * 15) + b"\x00"  # one code, "0", for symbol 0
    head = (b"\xff\xd8" + segment(0xDB, b"\x00" + b"\x01" * 64) +
            segment(0xC0, struct.pack(">BHHB", 8, h, w, 1) + b"\x01\x11\x00") +
            segment(0xC4, b"\x00" + one_code + b"\x10" + one_code) +
            segment(0xDA, b"\x01\x01\x00\x00\x3f\x00"))
    # Each block: DC difference 0 ("0"), then end of block ("0"): four blocks a byte.
    blocks = -(-w // 8) * -(-h // 8)
    with open(dst, "wb") as out:
        out.write(head)
        left = -(-blocks // 4)
        while left > 0:
            n = min(left, 1 << 20)
            out.write(bytes(n))
            left -= n
        out.write(b"\xff\xd9")


def webp_frame(dst, cw, ch, fw, fh):
    def riff_chunk(kind, body):
        return kind + struct.pack("<I", len(body)) + body + b"\x00" * (len(body) % 2)

    vp8x = struct.pack("<I", 0) + (cw - 1).to_bytes(3, "little") + (ch - 1).to_bytes(3, "little")
    bits = (fw - 1) | (fh - 1) << 14  # no alpha, version 0
    vp8l = b"\x2f" + struct.pack("<I", bits) + b"\x00" * 8
    body = b"WEBP" + riff_chunk(b"VP8X", vp8x) + riff_chunk(b"VP8L", vp8l)
    open(dst, "wb").write(b"RIFF" + struct.pack("<I", len(body)) + body)


def tiff_tile(dst, w, h, tw, th):
    entries = [(256, 3, w), (257, 3, h), (258, 3, 8), (259, 3, 1), (262, 3, 2), (277, 3, 3),
               (322, 3, tw), (323, 3, th), (324, 4, 8), (325, 4, 64)]
    ifd = struct.pack("<H", len(entries)) + b"".join(
        struct.pack("<HHI", tag, kind, 1) + (struct.pack("<HH", v, 0) if kind == 3 else
                                             struct.pack("<I", v)) for tag, kind, v in entries)
    data = b"\x80" * 64
    open(dst, "wb").write(b"II*\x00" + struct.pack("<I", 8 + len(data)) + data + ifd +
                          b"\x00" * 4)


def boxes(data, at, end):
    while at + 8 <= end:
        size, kind = struct.unpack(">I4s", data[at:at + 8])
        yield kind, data[at + 8:at + size]
        at += size


def box(kind, body, full=None):
    head = b"" if full is None else struct.pack(">I", full)
    return struct.pack(">I", 8 + len(head) + len(body)) + kind + head + body


def heic_grid(src, dst, w, h, alpha=None, declare=False):
    data = open(src, "rb").read()
    top = dict(boxes(data, 0, len(data)))
    meta = dict(boxes(top[b"meta"], 4, len(top[b"meta"])))
    ipco = [b for k, b in boxes(meta[b"iprp"], 0, len(meta[b"iprp"])) if k == b"ipco"][0]
    props = list(boxes(ipco, 0, len(ipco)))
    hvcc = [b for k, b in props if k == b"hvcC"][0]
    ispes = [b for k, b in props if k == b"ispe"]
    tile, declared = ispes if len(ispes) == 2 else ispes * 2  # the tile's, then the image's
    if declare:
        tile = declared = struct.pack(">III", 0, w, h)
    # The tile's coded data: the one extent of the hvc1 item (item 1; 4-byte base offset).
    iloc = meta[b"iloc"]
    at = 14 if iloc[0] >= 1 else 12  # version 1 has a construction method before the base
    base, _, offset, length = struct.unpack(">IHII", iloc[at:at + 14])
    offset += base
    coded = data[offset:offset + length]

    aux = b"urn:mpeg:hevc:2015:auxid:1\x00"
    grid = lambda gw, gh: struct.pack(">BBBBHH", 0, 0, 0, 0, gw, gh)
    items = [(1, b"hvc1"), (2, b"grid")]
    idat = grid(w, h)
    refs = [(b"dimg", 2, 1)]
    # properties: 1 hvcC, 2 tile ispe, 3 declared ispe, 4 auxC
    assoc = {1: [1, 2], 2: [3]}
    if alpha:
        items += [(3, b"hvc1"), (4, b"grid")]
        idat += grid(*alpha)
        refs += [(b"dimg", 4, 3), (b"auxl", 4, 2)]
        assoc[3] = [1, 2, 4]
        assoc[4] = [3, 4]
    iinf = struct.pack(">H", len(items)) + b"".join(
        box(b"infe", struct.pack(">HH4s", i, 0, t) + b"\x00", 2 << 24 | (t == b"hvc1"))
        for i, t in items)  # the tiles hidden
    iinf = box(b"iinf", iinf, 0)
    ipco = box(b"ipco", box(b"hvcC", hvcc) + box(b"ispe", tile) + box(b"ispe", declared) +
               box(b"auxC", aux, 0))
    ipma = struct.pack(">I", len(assoc)) + b"".join(
        struct.pack(">HB", i, len(p)) + bytes(0x80 | n for n in p) for i, p in assoc.items())
    iprp = box(b"iprp", ipco + box(b"ipma", ipma, 0))
    iref = box(b"iref", b"".join(box(k, struct.pack(">HHH", a, 1, b)) for k, a, b in refs), 0)
    pitm = box(b"pitm", struct.pack(">H", 2), 0)

    def build(mdat_at):
        entries = b""
        for i, t in items:
            if t == b"hvc1":
                entries += struct.pack(">HHHHII", i, 0, 0, 1, mdat_at, len(coded))
            else:
                entries += struct.pack(">HHHHII", i, 1, 0, 1, 8 * (i // 2 - 1), 8)
        iloc = box(b"iloc", b"\x44\x00" + struct.pack(">H", len(items)) + entries, 1 << 24)
        meta = box(b"meta", box(b"hdlr", meta_hdlr) + pitm + iloc + iinf + iprp + iref +
                   box(b"idat", idat), 0)
        return box(b"ftyp", top[b"ftyp"]) + meta

    meta_hdlr = meta[b"hdlr"]
    head = build(0)
    head = build(len(head) + 8)
    open(dst, "wb").write(head + box(b"mdat", coded))


if __name__ == "__main__":
    cmd, args = sys.argv[1], sys.argv[2:]
    if cmd == "orient":
        orient(args[0], args[1], int(args[2]))
    elif cmd == "png-header":
        png_header(args[0], int(args[1]), int(args[2]))
    elif cmd == "long-gray":
        long_gray(args[0], int(args[1]), int(args[2]))
    elif cmd == "long-rgba":
        long_rgba(args[0], int(args[1]), int(args[2]))
    elif cmd == "bad-zlib":
        bad_zlib(args[0], args[1])
    elif cmd == "idat":
        idat(args[0])
    elif cmd == "icc":
        icc(args[0], args[1])
    elif cmd == "gif":
        gif(args[0], *(int(a) for a in args[1:5]))
    elif cmd == "jpeg-flat":
        jpeg_flat(args[0], int(args[1]), int(args[2]))
    elif cmd == "webp-frame":
        webp_frame(args[0], *(int(a) for a in args[1:5]))
    elif cmd == "tiff-tile":
        tiff_tile(args[0], *(int(a) for a in args[1:5]))
    elif cmd == "heic-grid":
        sizes = [int(a) for a in args[2:]]
        heic_grid(args[0], args[1], sizes[0], sizes[1], sizes[2:4] or None)
    elif cmd == "heic-tile":
        heic_grid(args[0], args[1], int(args[2]), int(args[3]), declare=True)
    else:
        sys.exit(__doc__)
