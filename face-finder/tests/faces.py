#!/usr/bin/env python3
"""Checks face-finder's output against boxes. Usage:
  faces.py shape OUTPUT                   one JSON array line of five-key objects, numbers only
  faces.py match OUTPUT W H L T W H ...   every labelled box (pixels, top-left origin, image W x H)
                                          overlaps a reported box with IoU >= 0.5
  faces.py count OUTPUT                   prints the number of faces reported
"""
import json
import sys

KEYS = {"x", "y", "width", "height", "confidence"}


def read(path):
    with open(path, "rb") as f:
        text = f.read().decode("utf-8")
    if not text.endswith("\n") or "\n" in text[:-1] or " " in text:
        sys.exit(f"not one compact line: {text!r}")
    faces = json.loads(text)
    if not isinstance(faces, list):
        sys.exit("not an array")
    for face in faces:
        if not isinstance(face, dict) or set(face) != KEYS:
            sys.exit(f"not a five-key face: {face!r}")
        if not all(isinstance(v, (int, float)) and not isinstance(v, bool) for v in face.values()):
            sys.exit(f"not numbers: {face!r}")
    return faces


def iou(a, b):
    w = min(a[0] + a[2], b[0] + b[2]) - max(a[0], b[0])
    h = min(a[1] + a[3], b[1] + b[3]) - max(a[1], b[1])
    if w <= 0 or h <= 0:
        return 0.0
    common = w * h
    return common / (a[2] * a[3] + b[2] * b[3] - common)


def main():
    what, path = sys.argv[1], sys.argv[2]
    faces = read(path)
    if what == "count":
        print(len(faces))
    elif what == "match":
        width, height = float(sys.argv[3]), float(sys.argv[4])
        numbers = [float(v) for v in sys.argv[5:]]
        labels = [numbers[i:i + 4] for i in range(0, len(numbers), 4)]
        boxes = [(f["x"] * width, f["y"] * height, f["width"] * width, f["height"] * height)
                 for f in faces]
        for label in labels:
            best = max((iou(label, b) for b in boxes), default=0.0)
            if best < 0.5:
                sys.exit(f"label {label} best IoU {best:.2f} among {boxes}")


if __name__ == "__main__":
    main()
