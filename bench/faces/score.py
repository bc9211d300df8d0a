#!/usr/bin/python3
"""Scores face boxes against the evaluation set's labels.

Usage: score.py SET_JSON OUTPUT_DIR [--json]

SET_JSON is the set.json that compose.py writes; OUTPUT_DIR holds one file NAME.json per image of
the set: the program's one line of output, a JSON array of {"x", "y", "width", "height",
"confidence"} normalised to the image with a top-left origin. An image without an output file
counts as "[]" (and is reported).

A reported box is a true face when it overlaps a labelled face with IoU >= 0.5; each labelled face
is matched at most once, boxes taken by descending confidence, each to the unmatched label it
overlaps most. An unmatched box whose centre lies in an "ignore" region is left out of the counts;
every other unmatched box is a false box. Prints, per category and overall: images, labelled faces,
found, recall, reported boxes, false boxes, precision, and for face-free images the share with no
false box. --json prints the same figures as one JSON object instead.
"""
import json
import os
import sys

# The overlap measure is the one face-finder's own tests match boxes with.
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "face-finder", "tests"))
from faces import iou  # noqa: E402

IOU = 0.5
FACE_FREE = ("facefree", "ui")


def inside(point, box):
    return box[0] <= point[0] <= box[0] + box[2] and box[1] <= point[1] <= box[1] + box[3]


def read_output(path):
    """The reported boxes in pixels with their confidence; None when the output is missing or is
    not an array of faces."""
    try:
        with open(path, "rb") as f:
            faces = json.loads(f.read().decode("utf-8"))
        return [(float(f["x"]), float(f["y"]), float(f["width"]), float(f["height"]),
                 float(f["confidence"])) for f in faces]
    except (OSError, ValueError, KeyError, TypeError):
        return None


def score_image(entry, reported):
    """(found, reported boxes counted, false boxes) of one image."""
    W, H = entry["width"], entry["height"]
    boxes = sorted(((x * W, y * H, w * W, h * H, c) for x, y, w, h, c in reported),
                   key=lambda b: -b[4])
    free = list(range(len(entry["faces"])))
    found = counted = false = 0
    for b in boxes:
        best, best_iou = None, IOU
        for i in free:
            v = iou(b, entry["faces"][i])
            if v >= best_iou:
                best, best_iou = i, v
        if best is not None:
            free.remove(best)
            found += 1
            counted += 1
            continue
        centre = (b[0] + b[2] / 2, b[1] + b[3] / 2)
        if any(inside(centre, g) for g in entry["ignore"]):
            continue
        counted += 1
        false += 1
    return found, counted, false


def tally(entries, outputs):
    rows = {}
    problems = []
    for e in entries:
        reported = read_output(os.path.join(outputs, e["name"] + ".json"))
        if reported is None:
            problems.append(e["name"])
            reported = []
        found, counted, false = score_image(e, reported)
        for key in (e["category"], "all"):
            r = rows.setdefault(key, {"images": 0, "faces": 0, "found": 0, "reported": 0,
                                      "false": 0, "face_free": 0, "face_free_clean": 0})
            r["images"] += 1
            r["faces"] += len(e["faces"])
            r["found"] += found
            r["reported"] += counted
            r["false"] += false
            if e["category"] in FACE_FREE:
                r["face_free"] += 1
                r["face_free_clean"] += false == 0
    for r in rows.values():
        r["recall"] = r["found"] / r["faces"] if r["faces"] else None
        r["precision"] = (r["reported"] - r["false"]) / r["reported"] if r["reported"] else None
        r["face_free_share"] = r["face_free_clean"] / r["face_free"] if r["face_free"] else None
    return rows, problems


def fmt(v):
    return "    -" if v is None else "%5.3f" % v


def main():
    entries = json.load(open(sys.argv[1]))
    rows, problems = tally(entries, sys.argv[2])
    if "--json" in sys.argv[3:]:
        print(json.dumps({"categories": rows, "unreadable": problems}))
        return
    order = sorted((k for k in rows if k != "all"), key=lambda k: (k in FACE_FREE, k)) + ["all"]
    print("%-9s %6s %6s %6s %7s %8s %6s %9s %10s" % ("category", "images", "faces", "found",
          "recall", "reported", "false", "precision", "face-free"))
    for k in order:
        r = rows[k]
        share = "%d/%d" % (r["face_free_clean"], r["face_free"]) if r["face_free"] else "-"
        print("%-9s %6d %6d %6d %7s %8d %6d %9s %10s" % (k, r["images"], r["faces"], r["found"],
              fmt(r["recall"]), r["reported"], r["false"], fmt(r["precision"]), share))
    if problems:
        print("no readable output for: " + " ".join(problems))


if __name__ == "__main__":
    main()
