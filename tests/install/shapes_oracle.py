"""Checks the find_shapes example's rectangles against scipy.ndimage on its picture: the picture
above 128, opened by a 3x3 square, labelled in 8-connected components, each component's
find_objects box. The picture keeps its shapes three pixels from its edges and none inside another,
so the two differ in nothing but the order of the rectangles.

Usage: shapes_oracle.py PICTURE.pgm RECTANGLES
RECTANGLES holds the example's output, one "x y width height" line per shape.
"""
import sys

import numpy as np
from scipy import ndimage


def read_pgm(path):
    with open(path, "rb") as f:
        magic, width, height, maxval = f.readline().split() + f.readline().split() + f.readline().split()
        assert magic == b"P5" and maxval == b"255", path
        return np.frombuffer(f.read(), dtype=np.uint8).reshape(int(height), int(width))


def main():
    picture = read_pgm(sys.argv[1])
    opened = ndimage.binary_opening(picture > 128, structure=np.ones((3, 3)))
    labels, _ = ndimage.label(opened, structure=np.ones((3, 3)))
    want = sorted(
        (s[1].start, s[0].start, s[1].stop - s[1].start, s[0].stop - s[0].start)
        for s in ndimage.find_objects(labels)
    )
    with open(sys.argv[2]) as f:
        got = sorted(tuple(int(v) for v in line.split()) for line in f if line.strip())
    if got != want:
        print(f"find_shapes gave {got}\nscipy gives      {want}")
        return 1
    print(f"{len(got)} rectangles as scipy finds them")
    return 0


if __name__ == "__main__":
    sys.exit(main())
