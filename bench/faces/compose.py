#!/usr/bin/python3
"""Builds the face evaluation set into a folder.

Usage: compose.py OUT_DIR

The set is made of (1) the labelled photos that Debian packages ship (labels.txt), used as they
are; (2) the face-free images that packages ship (facefree.txt), used as they are; (3) 1920x1080
screenshot-like composites drawn from both: video-call grids, photo galleries, web pages with small
portraits, single photos shown full screen, and application windows without faces. The labels of
the composites are the source labels carried through the same scaling and placing as the pixels.

Everything is seeded: the same packages give the same bytes on every run. Writes OUT_DIR/*.png and
OUT_DIR/set.json: a list of {"name", "category", "path", "width", "height", "faces", "ignore"}
with boxes as [left, top, width, height] in pixels, top-left origin. Images whose package is not
installed are left out and listed under "missing" in OUT_DIR/missing.txt.
"""
import json
import os
import random
import sys

from PIL import Image, ImageDraw, ImageFont, ImageOps

HERE = os.path.dirname(os.path.abspath(__file__))
SCREEN = (1920, 1080)
MIN_FACE = 20  # labelled faces smaller than this after scaling become "ignore" regions
FONT_PATHS = ["/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"]
BOLD_PATHS = ["/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"]
WORDS = ("the of and to in is for on that with as by at from this be are it or an was which "
         "screen record image frame window region capture export settings share meeting "
         "project review team design release notes update schedule photo album folder "
         "library camera profile member contact about news article read more latest").split()
NAMES = ("Alex Kim", "Sam Reyes", "Jordan Lee", "Robin Park", "Casey Novak", "Taylor Brooks",
         "Morgan Diaz", "Jamie Chen", "Riley Ortiz", "Avery Stone", "Quinn Hale", "Drew Patel")


# --- sources -------------------------------------------------------------------------------------

def read_sources():
    """Labelled photos and face-free images: {path: {"package", "faces", "ignore"}} each, and the
    face-free images used as shipped only."""
    photos, free = {}, {}
    with open(os.path.join(HERE, "labels.txt")) as f:
        for line in f:
            parts = line.split()
            if not parts or parts[0].startswith("#"):
                continue
            package, path, box = parts[0], parts[1], [int(v) for v in parts[2:6]]
            entry = photos.setdefault(path, {"package": package, "faces": [], "ignore": []})
            entry["ignore" if parts[6:7] == ["ignore"] else "faces"].append(box)
    alone = set()
    for name in ("facefree.txt", "facefree-alone.txt"):
        with open(os.path.join(HERE, name)) as f:
            for line in f:
                parts = line.split()
                if parts and not parts[0].startswith("#"):
                    free[parts[1]] = {"package": parts[0], "faces": [], "ignore": []}
                    if name == "facefree-alone.txt":
                        alone.add(parts[1])
    return photos, free, alone


def load(path):
    """The image as a viewer shows it (EXIF orientation applied), RGB."""
    with Image.open(path) as im:
        return ImageOps.exif_transpose(im).convert("RGB")


def font(size, bold=False):
    for p in BOLD_PATHS if bold else FONT_PATHS:
        if os.path.exists(p):
            return ImageFont.truetype(p, size)
    return ImageFont.load_default()


# --- placing a picture and carrying its labels -----------------------------------------------------

class Canvas:
    """A composite being drawn, with the labels of what was placed on it."""

    def __init__(self, colour):
        self.image = Image.new("RGB", SCREEN, colour)
        self.draw = ImageDraw.Draw(self.image)
        self.faces, self.ignore = [], []

    def place(self, source, image, rect, crop=None):
        """Draws `image` (or its `crop` box l,t,r,b) scaled into rect (l, t, w, h), aspect kept by
        the caller, and carries the source labels over."""
        left, top, width, height = rect
        crop = crop or (0, 0, image.width, image.height)
        part = image.crop(crop) if crop != (0, 0, image.width, image.height) else image
        self.image.paste(part.resize((width, height), Image.LANCZOS), (left, top))
        sx = width / (crop[2] - crop[0])
        sy = height / (crop[3] - crop[1])
        for kind, boxes in (("faces", source["faces"]), ("ignore", source["ignore"])):
            for b in boxes:
                box = [left + (b[0] - crop[0]) * sx, top + (b[1] - crop[1]) * sy, b[2] * sx, b[3] * sy]
                self._carry(kind, box, rect)

    def _carry(self, kind, box, rect):
        l = max(box[0], rect[0])
        t = max(box[1], rect[1])
        r = min(box[0] + box[2], rect[0] + rect[2])
        b = min(box[1] + box[3], rect[1] + rect[3])
        if r <= l or b <= t:
            return
        shown = (r - l) * (b - t) / (box[2] * box[3])
        rounded = [round(v, 1) for v in box]
        if kind == "faces" and shown >= 0.98 and box[3] >= MIN_FACE:
            self.faces.append(rounded)
        elif shown >= 0.2:
            self.ignore.append([round(v, 1) for v in (l, t, r - l, b - t)])

    def text(self, xy, words, size, fill, bold=False):
        self.draw.text(xy, words, font=font(size, bold), fill=fill)


def fill_crop(image, source, aspect):
    """The crop of `image` with the given width/height ratio that fills a frame, centred on the
    labelled faces (or the middle)."""
    w, h = image.size
    if w / h > aspect:
        cw, ch = round(h * aspect), h
    else:
        cw, ch = w, round(w / aspect)
    if source["faces"]:
        cx = sum(b[0] + b[2] / 2 for b in source["faces"]) / len(source["faces"])
        cy = sum(b[1] + b[3] / 2 for b in source["faces"]) / len(source["faces"])
    else:
        cx, cy = w / 2, h / 2
    l = int(min(max(cx - cw / 2, 0), w - cw))
    t = int(min(max(cy - ch / 2, 0), h - ch))
    return (l, t, l + cw, t + ch)


def fit(size, box):
    """The largest size of the given aspect inside box (w, h)."""
    s = min(box[0] / size[0], box[1] / size[1])
    return max(1, round(size[0] * s)), max(1, round(size[1] * s))


def sentence(rng, n):
    return " ".join(rng.choice(WORDS) for _ in range(n)).capitalize()


# --- the kinds of composite ------------------------------------------------------------------------

def call_grid(rng, people, columns):
    """A video call: tiles of people in a grid, names on them, a title bar and a control bar."""
    c = Canvas("#202124")
    c.text((24, 18), sentence(rng, 3) + " | 10:%02d" % rng.randrange(60), 22, "#e8eaed")
    rows = -(-len(people) // columns)
    gap, top, bottom = 8, 64, 96
    tw = (SCREEN[0] - 48 - gap * (columns - 1)) // columns
    th = min(round(tw * 9 / 16), (SCREEN[1] - top - bottom - gap * (rows - 1)) // rows)
    tw = round(th * 16 / 9)
    x0 = (SCREEN[0] - (tw * columns + gap * (columns - 1))) // 2
    for i, (source, image) in enumerate(people):
        x = x0 + (i % columns) * (tw + gap)
        y = top + (i // columns) * (th + gap)
        c.place(source, image, (x, y, tw, th), fill_crop(image, source, tw / th))
        name = NAMES[rng.randrange(len(NAMES))]
        c.draw.rectangle((x + 8, y + th - 34, x + 8 + 12 * len(name), y + th - 8), fill="#3c4043")
        c.text((x + 14, y + th - 31), name, 16, "#ffffff")
    cy = SCREEN[1] - 48
    for i in range(5):
        x = SCREEN[0] // 2 - 150 + i * 68
        c.draw.ellipse((x - 24, cy - 24, x + 24, cy + 24), fill="#ea4335" if i == 4 else "#3c4043")
    return c


def gallery(rng, items, row_height):
    """A photo manager: a sidebar of folders and justified rows of thumbnails."""
    c = Canvas("#fafafa")
    c.draw.rectangle((0, 0, SCREEN[0], 48), fill="#eeeeee")
    c.text((16, 12), "Photos - " + sentence(rng, 2), 20, "#202020", bold=True)
    c.draw.rectangle((0, 48, 260, SCREEN[1]), fill="#f0f0f0")
    for i in range(14):
        c.text((24, 72 + i * 34), sentence(rng, 2), 16, "#303030")
    x, y, gap, right = 280, 64, 6, SCREEN[0] - 16
    for source, image in items:
        w = round(image.width * row_height / image.height)
        if w > right - 280:
            w = right - 280
        if x + w > right:
            x, y = 280, y + row_height + gap + 22
        if y + row_height > SCREEN[1] - 8:
            break
        h = round(image.height * w / image.width)
        c.place(source, image, (x, y + (row_height - h) // 2, w, h))
        c.text((x, y + row_height + 3), os.path.basename(source["path"])[:w // 8], 13, "#606060")
        x += w + gap
    return c


def web_page(rng, people, pictures, face_heights):
    """A web page: header, navigation, columns of text, a row of team portraits with the face about
    face_heights tall, and article pictures without faces."""
    c = Canvas("#ffffff")
    c.draw.rectangle((0, 0, SCREEN[0], 40), fill="#dee1e6")
    c.draw.rounded_rectangle((180, 6, 1300, 34), 14, fill="#ffffff")
    c.text((200, 11), "https://example.org/" + rng.choice(WORDS) + "/" + rng.choice(WORDS), 15, "#303030")
    c.draw.rectangle((0, 40, SCREEN[0], 110), fill="#1a3d6d")
    c.text((120, 58), sentence(rng, 3), 30, "#ffffff", bold=True)
    y = 140
    for i in range(rng.randrange(3, 7)):
        c.text((120, y), sentence(rng, 12), 18, "#202020")
        y += 28
    x, y = 120, y + 24
    low, high = face_heights
    h_row = 0
    for source, image in people:
        face = source["faces"][0]
        target = rng.uniform(low, high)
        s = target / face[3]
        side = face[3] * 2.4
        cx, cy = face[0] + face[2] / 2, face[1] + face[3] * 0.55
        l = int(min(max(cx - side / 2, 0), max(image.width - side, 0)))
        t = int(min(max(cy - side / 2, 0), max(image.height - side, 0)))
        crop = (l, t, min(image.width, round(l + side)), min(image.height, round(t + side)))
        w, h = max(1, round((crop[2] - crop[0]) * s)), max(1, round((crop[3] - crop[1]) * s))
        if x + w > 1340:
            x, y, h_row = 120, y + h_row + 60, 0
        if y + h > SCREEN[1] - 40:
            break
        c.place(source, image, (x, y, w, h), crop)
        c.text((x, y + h + 4), NAMES[rng.randrange(len(NAMES))], 14, "#202020", bold=True)
        c.text((x, y + h + 22), rng.choice(WORDS).capitalize(), 12, "#606060")
        h_row = max(h_row, h)
        x += max(w, 130) + 40
    x = 1400
    py = 140
    for source, image in pictures:
        w, h = fit(image.size, (400, 220))
        if py + h > SCREEN[1] - 60:
            break
        c.place(source, image, (x, py, w, h))
        c.text((x, py + h + 6), sentence(rng, 5), 16, "#202020")
        py += h + 60
    return c


def full_screen(rng, source, image, crop=None):
    """One photo opened in a viewer: a title bar, the photo (or its crop) as large as fits on a dark
    background."""
    c = Canvas("#1e1e1e")
    c.draw.rectangle((0, 0, SCREEN[0], 36), fill="#2d2d2d")
    c.text((16, 8), os.path.basename(source["path"]) + " - Image Viewer", 16, "#dddddd")
    crop = crop or (0, 0, image.width, image.height)
    w, h = fit((crop[2] - crop[0], crop[3] - crop[1]), (SCREEN[0], SCREEN[1] - 36))
    c.place(source, image, ((SCREEN[0] - w) // 2, 36 + (SCREEN[1] - 36 - h) // 2, w, h), crop)
    return c


def close_up(image, source):
    """A crop around the largest face, the face about 0.8 of its height."""
    face = max(source["faces"], key=lambda b: b[3])
    side = face[3] / 0.8
    cx, cy = face[0] + face[2] / 2, face[1] + face[3] / 2
    l, t = max(0, round(cx - side * 0.7)), max(0, round(cy - side / 2))
    return (l, t, min(image.width, round(l + side * 1.4)), min(image.height, round(t + side)))


def app_window(rng, pictures):
    """An application window without faces: toolbar, sidebar list, text, a table, a chart and
    maybe a picture."""
    c = Canvas("#3b6ea5")
    c.draw.rectangle((0, 0, SCREEN[0], 28), fill="#222222")
    c.text((12, 5), "  ".join(rng.choice(WORDS).capitalize() for _ in range(6)), 14, "#eeeeee")
    c.draw.rectangle((60, 60, 1860, 1040), fill="#ffffff", outline="#999999")
    c.draw.rectangle((60, 60, 1860, 96), fill="#e8e8e8")
    c.text((80, 68), sentence(rng, 4), 16, "#202020", bold=True)
    c.draw.rectangle((60, 96, 360, 1040), fill="#f3f3f3")
    for i in range(24):
        c.text((80, 110 + i * 36), sentence(rng, 2), 15, "#303030")
    y = 120
    for i in range(rng.randrange(6, 14)):
        c.text((400, y), sentence(rng, rng.randrange(6, 14)), 17, "#202020")
        y += 30
    y += 20
    for r in range(rng.randrange(4, 9)):
        for col in range(5):
            c.draw.rectangle((400 + col * 180, y, 580 + col * 180, y + 30), outline="#cccccc")
            c.text((408 + col * 180, y + 6), rng.choice(WORDS), 14, "#202020")
        y += 30
    bars = [rng.randrange(20, 220) for _ in range(12)]
    for i, b in enumerate(bars):
        c.draw.rectangle((1350 + i * 36, 600 - b, 1376 + i * 36, 600), fill="#4a90d9")
    for source, image in pictures:
        w, h = fit(image.size, (420, 300))
        c.place(source, image, (1360, 640, w, h))
    return c


def head_crop(image, face, context, aspect):
    """The crop around one labelled face, `context` face heights tall, of the given width/height
    ratio, kept inside the image where it can be."""
    ch = face[3] * context
    cw = ch * aspect
    cx, cy = face[0] + face[2] / 2, face[1] + face[3] * 0.55
    l = int(min(max(cx - cw / 2, 0), max(image.width - cw, 0)))
    t = int(min(max(cy - ch / 2, 0), max(image.height - ch, 0)))
    return (l, t, min(image.width, round(l + cw)), min(image.height, round(t + ch)))


def group_call(rng, faces, face_heights, columns, rows):
    """A large meeting in gallery view: many small head-and-shoulders tiles, the faces
    face_heights tall, names under them."""
    c = Canvas("#1b1b1f")
    c.text((24, 18), sentence(rng, 3) + " | %d people" % (columns * rows), 22, "#e8eaed")
    target = rng.uniform(*face_heights)
    th = round(target * 2.4)
    tw = round(th * 4 / 3)
    gap = 4
    x0 = (SCREEN[0] - (tw * columns + gap * (columns - 1))) // 2
    y0 = max(64, (SCREEN[1] - (th * rows + gap * (rows - 1))) // 2)
    for i in range(columns * rows):
        source, image, face = faces[rng.randrange(len(faces))]
        x = x0 + (i % columns) * (tw + gap)
        y = y0 + (i // columns) * (th + gap)
        if y + th > SCREEN[1] - 8:
            break
        jitter = rng.uniform(0.85, 1.15)
        c.place(source, image, (x, y, tw, th), head_crop(image, face, 2.4 * jitter, tw / th))
    return c


def tight_tiles(rng, faces, tile):
    """Face crops cut close to the face (a face-recognition grid, a contact sheet of avatars),
    tiled edge to edge with no gap."""
    c = Canvas("#ffffff")
    columns, rows = min(8, (SCREEN[0] - 40) // tile), min(5, (SCREEN[1] - 60) // tile)
    x0 = (SCREEN[0] - columns * tile) // 2
    y0 = 40 + (SCREEN[1] - 40 - rows * tile) // 2
    for i in range(columns * rows):
        source, image, face = faces[rng.randrange(len(faces))]
        x, y = x0 + (i % columns) * tile, y0 + (i // columns) * tile
        c.place(source, image, (x, y, tile, tile), head_crop(image, face, 1.15, 1.0))
    return c


def hidden_faces(rng, faces, columns, rows):
    """A video call whose people are partly hidden: a band over mouth and chin (a mask, a hand, a
    cup), a band over the forehead (a hat, hair), or a shoulder or object over a lower corner of the
    face. Both eyes stay in view, so every face is still one to find."""
    c = Canvas("#202124")
    gap, top = 8, 64
    tw = (SCREEN[0] - 48 - gap * (columns - 1)) // columns
    th = min(round(tw * 9 / 16), (SCREEN[1] - top - 96 - gap * (rows - 1)) // rows)
    tw = round(th * 16 / 9)
    x0 = (SCREEN[0] - (tw * columns + gap * (columns - 1))) // 2
    colours = ("#1f3a5f", "#d9d2c5", "#8a1c1c", "#2e2e2e", "#c9a227", "#5b7f3a", "#f2f2f2")
    for i in range(columns * rows):
        source, image, face = faces[rng.randrange(len(faces))]
        x, y = x0 + (i % columns) * (tw + gap), top + (i // columns) * (th + gap)
        before = len(c.faces)
        c.place(source, image, (x, y, tw, th), head_crop(image, face, rng.uniform(1.6, 3.0), tw / th))
        placed = c.faces[before:]
        if not placed:
            continue
        # The tile's own person (the face nearest its middle) is hidden in part; the shape is
        # drawn inside the tile alone, and other faces of the tile that it touches are no longer
        # counted (an eye may be under it).
        main = min(placed, key=lambda b: abs(b[0] + b[2] / 2 - x - tw / 2) + abs(b[1] + b[3] / 2 - y - th / 2))
        l, t, w, h = main
        kind = rng.randrange(3)
        if kind == 0:
            share = rng.uniform(0.35, 0.5)
            shape = ("rounded", (l - w * 0.1, t + h * (1 - share), l + w * 1.1, t + h * 1.05))
        elif kind == 1:
            share = rng.uniform(0.15, 0.25)
            shape = ("rectangle", (l - w * 0.15, t - h * 0.3, l + w * 1.15, t + h * share))
        else:
            cx = l + w * (1.05 if rng.random() < 0.5 else -0.05)
            shape = ("ellipse", (cx - w * 0.45, t + h * 0.55, cx + w * 0.45, t + h * 1.6))
        tile = c.image.crop((x, y, x + tw, y + th))
        draw = ImageDraw.Draw(tile)
        box = [v - (x if i % 2 == 0 else y) for i, v in enumerate(shape[1])]
        fill = rng.choice(colours)
        if shape[0] == "rounded":
            draw.rounded_rectangle(box, max(1, round(w * 0.15)), fill=fill)
        elif shape[0] == "rectangle":
            draw.rectangle(box, fill=fill)
        else:
            draw.ellipse(box, fill=fill)
        c.image.paste(tile, (x, y))
        ol, ot, orr, ob = shape[1]
        for b in placed:
            if b is not main and b[0] < orr and b[0] + b[2] > ol and b[1] < ob and b[1] + b[3] > ot:
                c.faces.remove(b)
                c.ignore.append(b)
    return c


# --- the set -------------------------------------------------------------------------------------

def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    photos, free, alone = read_sources()
    missing = [p for p in list(photos) + list(free) if not os.path.exists(p)]
    for p in missing:
        photos.pop(p, None)
        free.pop(p, None)
    entries = []

    def add_source(category, path, source):
        with Image.open(path) as im:
            w, h = ImageOps.exif_transpose(im).size
        entries.append({"name": "%s-%s" % (category, os.path.basename(path)), "category": category,
                        "path": path, "width": w, "height": h,
                        "faces": source["faces"], "ignore": source["ignore"]})

    for path, source in sorted(photos.items()):
        add_source("photo", path, source)
    for path, source in sorted(free.items()):
        add_source("facefree", path, source)

    loaded = {}
    for path, source in list(photos.items()) + list(free.items()):
        source["path"] = path
        loaded[path] = (source, load(path))
    with_faces = [loaded[p] for p in sorted(photos) if photos[p]["faces"]]
    without = [loaded[p] for p in sorted(free) if p not in alone]

    def save(name, category, canvas):
        path = os.path.join(out, name + ".png")
        canvas.image.save(path, optimize=False, compress_level=6)
        entries.append({"name": name, "category": category, "path": path,
                        "width": SCREEN[0], "height": SCREEN[1],
                        "faces": canvas.faces, "ignore": canvas.ignore})

    n = 0
    for columns, count in ((2, 4), (3, 6), (3, 9), (4, 12), (4, 16), (5, 20)):
        for k in range(2):
            rng = random.Random(1000 + n)
            n += 1
            people = [with_faces[rng.randrange(len(with_faces))] for _ in range(count)]
            save("call-%dx%d-%d" % (columns, count, k), "call", call_grid(rng, people, columns))
    for k, row_height in enumerate((110, 150, 200, 260, 340, 150)):
        rng = random.Random(2000 + k)
        items = with_faces + without
        rng.shuffle(items)
        save("gallery-%d" % k, "gallery", gallery(rng, items, row_height))
    for k, heights in enumerate(((20, 28), (24, 36), (30, 45), (40, 60), (20, 60), (22, 40))):
        rng = random.Random(3000 + k)
        people = with_faces[:]
        rng.shuffle(people)
        pictures = without[:]
        rng.shuffle(pictures)
        save("page-%d" % k, "page", web_page(rng, people + people[:8], pictures[:3], heights))
    for k, (source, image) in enumerate(with_faces):
        rng = random.Random(4000 + k)
        save("full-%s" % os.path.splitext(os.path.basename(source["path"]))[0], "full",
             full_screen(rng, source, image))
    for source, image in sorted(with_faces, key=lambda s: -max(b[3] for b in s[0]["faces"]))[:6]:
        save("full-close-%s" % os.path.splitext(os.path.basename(source["path"]))[0], "full",
             full_screen(None, source, image, close_up(image, source)))
    # Single faces of 40 px and more, for the composites of many people.
    heads = [(source, image, b) for source, image in with_faces for b in source["faces"]
             if b[3] >= 40]
    for k, (heights, columns, rows) in enumerate((((20, 26), 10, 7), ((24, 32), 9, 6),
                                                  ((28, 36), 8, 6), ((32, 40), 8, 5),
                                                  ((20, 40), 9, 6), ((22, 30), 10, 7))):
        rng = random.Random(6000 + k)
        save("group-%d" % k, "group", group_call(rng, heads, heights, columns, rows))
    for k, tile in enumerate((48, 64, 80, 104, 136)):
        rng = random.Random(7000 + k)
        save("tight-%d" % k, "tight", tight_tiles(rng, heads, tile))
    for k, (columns, rows) in enumerate(((2, 2), (3, 2), (3, 3), (4, 3), (4, 4), (5, 4))):
        rng = random.Random(8000 + k)
        save("hidden-%d" % k, "hidden", hidden_faces(rng, heads, columns, rows))
    for k in range(10):
        rng = random.Random(5000 + k)
        pictures = [without[rng.randrange(len(without))]] if k % 2 == 0 else []
        save("ui-%d" % k, "ui", app_window(rng, pictures))

    with open(os.path.join(out, "set.json"), "w") as f:
        json.dump(entries, f, indent=0)
    with open(os.path.join(out, "missing.txt"), "w") as f:
        f.write("".join(p + "\n" for p in missing))


main()
