#!/usr/bin/env bash
# face-finder end to end on files whose declared size or length is far beyond what it looks at:
# the memory it takes is bounded by the image it needs (a few megapixels), never by the file or
# the canvas declared. The bound checked is wide: the point is that it is bounded.
# shellcheck source=../../tests/harness/lib.sh
source "$HARNESS"
cd "$TEST_TMP" || exit 1

# peak_below NAME FILE MB: face-finder on FILE answers a JSON array, quietly, with status 0 and a
# peak resident size below MB megabytes.
peak_below() {
  run_helper /usr/bin/time -f %M -o "$TEST_TMP/peak" "$BIN_DIR/face-finder" "$2"
  expect_eq "$1: status" "$RC" 0
  check "$1: an array on one line" grep -q '^\[.*\]$' "$OUT"
  local kb
  kb=$(tail -n 1 "$TEST_TMP/peak")
  check "$1: peak ${kb} kB below $3 MB" test "$kb" -lt $(($3 * 1024))
}

convert -seed 7 -size 320x240 plasma:fractal -depth 8 PNG24:good.png
convert good.png -quality 90 good.jpg
convert good.png good.tif
convert good.png good.gif
convert good.png good.webp
heif-enc -q 90 good.png -o good.heic >/dev/null

# The image followed by 3 GB (sparse: nothing on disk).
for format in png jpg tif gif heic webp; do
  cp "good.$format" "tail.$format"
  truncate -s +3G "tail.$format"
  peak_below "a .$format followed by 3 GB" "tail.$format" 300
done

# A 2 GiB eXIf chunk (sparse) between the header and the image data.
python3 - good.png exif.png <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
length = 0x7FFFFFF0
with open(sys.argv[2], "wb") as out:
    out.write(data[:33] + struct.pack(">I", length) + b"eXIf")
    out.seek(length + 4, 1)
    out.write(data[33:])
PY
peak_below "a PNG with a 2 GiB eXIf chunk" exif.png 300

# A WebP whose RIFF header says it runs on for 2 GiB (sparse), and a lossy one of 8000x6000 (192 MB
# of pixels at full size).
python3 - good.webp riff.webp <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
length = 0x7FFFFFF0
data[4:8] = struct.pack("<I", length)
with open(sys.argv[2], "wb") as out:
    out.write(data)
    out.truncate(8 + length)
PY
peak_below "a WebP declaring 2 GiB" riff.webp 300
convert -size 8000x6000 gradient:red-blue -quality 60 -define webp:method=0 large.webp
peak_below "a lossy WebP of 8000x6000" large.webp 250

# A 35-byte GIF: a 16384x16384 canvas and one 1x1 frame.
printf 'GIF89a\x00\x40\x00\x40\x80\x00\x00\xff\x00\x00\x00\x00\x00\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3b' >canvas.gif
expect_eq "the GIF is 35 bytes" "$(stat -c %s canvas.gif)" 35
peak_below "a 35-byte GIF of a 16384x16384 canvas" canvas.gif 300

# A small PNG of 16384x16384 (flat gray, compressed to a few hundred kilobytes), and one beyond the
# decoder's pixel bound.
python3 - <<'PY'
import struct, zlib
def png(name, w, h):
    chunk = lambda k, d: struct.pack(">I", len(d)) + k + d + struct.pack(">I", zlib.crc32(k + d) & 0xFFFFFFFF)
    z = zlib.compressobj(9)
    row = b"\0" + b"\x80" * w
    data = b"".join(z.compress(row) for _ in range(h)) + z.flush()
    open(name, "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 0, 0, 0, 0))
                           + chunk(b"IDAT", data) + chunk(b"IEND", b""))
png("square.png", 16384, 16384)
png("beyond.png", 20000, 16384)
PY
peak_below "a 16384x16384 PNG" square.png 300
peak_below "a 20000x16384 PNG" beyond.png 300

# The same beyond the bound, interlaced: made small pass by pass, into sums of 16 bytes an output
# pixel, bounded (64 MB) however large the size the detector looks at.
python3 - <<'PY'
import struct, zlib
w, h = 20000, 16384
chunk = lambda k, d: struct.pack(">I", len(d)) + k + d + struct.pack(">I", zlib.crc32(k + d) & 0xFFFFFFFF)
z = zlib.compressobj(9)
data = []
for y0, x0, dy, dx in ((0, 0, 8, 8), (0, 4, 8, 8), (4, 0, 8, 4), (0, 2, 4, 4), (2, 0, 4, 2), (0, 1, 2, 2), (1, 0, 2, 1)):
    row = b"\0" + b"\x80" * ((w - x0 + dx - 1) // dx)
    data += [z.compress(row) for _ in range((h - y0 + dy - 1) // dy)]
open("interlaced.png", "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 0, 0, 0, 1))
                                   + chunk(b"IDAT", b"".join(data) + z.flush()) + chunk(b"IEND", b""))
PY
peak_below "an interlaced 20000x16384 PNG" interlaced.png 300

# A TIFF of 16384x16384 gray in deflated tiles of 256x256 (1 GiB as RGBA words): a row of tiles at
# a time.
python3 - <<'PY'
import struct, zlib
w = h = 16384; unit = 256; n = (w // unit) * (h // unit)
tile = zlib.compress(b"\x80" * unit * unit, 9)
tags = [(256, 4, w), (257, 4, h), (258, 3, 8), (259, 3, 8), (262, 3, 1), (277, 3, 1),
        (322, 4, unit), (323, 4, unit), (324, 4, 0), (325, 4, 0)]
ifd = 8; arrays = ifd + 2 + 12 * len(tags) + 4; data = arrays + 8 * n
out = bytearray(b"II*\0" + struct.pack("<IH", ifd, len(tags)))
for tag, kind, value in tags:
    value = {324: arrays, 325: arrays + 4 * n}.get(tag, value)
    count = n if tag in (324, 325) else 1
    out += struct.pack("<HHI", tag, kind, count) + (struct.pack("<HH", value, 0) if kind == 3 else struct.pack("<I", value))
out += struct.pack("<I", 0) + b"".join(struct.pack("<I", data + i * len(tile)) for i in range(n))
out += struct.pack("<I", len(tile)) * n + tile * n
open("tiled.tif", "wb").write(out)
PY
peak_below "a tiled 16384x16384 TIFF" tiled.tif 300

# A TIFF of 16384x16384 in 16-bit CMYK (2 GiB of samples, 2 MB deflated in strips of 64 rows),
# which libtiff's RGBA conversion does not read: made RGB a scanline at a time all the same.
python3 - <<'PY'
import struct, zlib
w = h = 16384; rows = 64; n = h // rows
strip = zlib.compress(bytes(w * 8 * rows), 9)
tags = [(256, 4, 1, w), (257, 4, 1, h), (258, 3, 4, "bits"), (259, 3, 1, 8), (262, 3, 1, 5), (273, 4, n, "offsets"),
        (277, 3, 1, 4), (278, 4, 1, rows), (279, 4, n, "sizes"), (284, 3, 1, 1)]
ifd = 8; arrays = ifd + 2 + 12 * len(tags) + 4; data = arrays + 8 + 8 * n
at = {"bits": arrays, "offsets": arrays + 8, "sizes": arrays + 8 + 4 * n}
out = bytearray(b"II*\0" + struct.pack("<IH", ifd, len(tags)))
for tag, kind, count, value in tags:
    value = at.get(value, value)
    out += struct.pack("<HHI", tag, kind, count) + (struct.pack("<HH", value, 0) if kind == 3 and count == 1 else struct.pack("<I", value))
out += struct.pack("<I", 0) + struct.pack("<4H", 16, 16, 16, 16)
out += b"".join(struct.pack("<I", data + i * len(strip)) for i in range(n)) + struct.pack("<I", len(strip)) * n + strip * n
open("cmyk16.tif", "wb").write(out)
PY
peak_below "a 16-bit CMYK TIFF of 16384x16384" cmyk16.tif 300

finish
