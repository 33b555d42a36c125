"""Checks the contour fixture against scipy.ndimage's component labelling.

Components are the 8-connected components of the mask; the outer background is the 4-connected
component of the zero pixels (the mask padded by one zero pixel) that holds the corner.
- VEZ_RETR_EXTERNAL gives one contour per component 4-adjacent to the outer background, in the
  raster order of the components' first pixels, starting at that pixel, with the component's
  bounding box.
- VEZ_RETR_LIST starts a contour at the first pixel of every component.
- In both modes consecutive points (the closing pair included) are joined by a horizontal,
  vertical or diagonal run of foreground pixels.
"""
import json
import subprocess
import sys

import numpy as np
from scipy import ndimage


def first_pixels(labels, count):
    """The raster-order first pixel (x, y) of each label 1..count."""
    firsts = {}
    for index in np.flatnonzero(labels):
        label = labels.flat[index]
        if label not in firsts:
            firsts[label] = (int(index % labels.shape[1]), int(index // labels.shape[1]))
            if len(firsts) == count:
                break
    return firsts


def check_runs(mask, contour, where):
    for k, (x1, y1) in enumerate(contour):
        x0, y0 = contour[k - 1]
        dx, dy = x1 - x0, y1 - y0
        assert dx == 0 or dy == 0 or abs(dx) == abs(dy), (where, contour)
        steps = max(abs(dx), abs(dy))
        for t in range(steps + 1):
            x = x0 + (np.sign(dx) * t)
            y = y0 + (np.sign(dy) * t)
            assert mask[y, x] == 1, (where, (x, y), contour)


def check(case, number):
    rows, cols = case["shape"]
    mask = np.array(case["mask"], dtype=np.uint8).reshape(rows, cols)
    labels, count = ndimage.label(mask, structure=np.ones((3, 3)))
    boxes = ndimage.find_objects(labels)
    firsts = first_pixels(labels, count)
    padded = np.pad(mask == 0, 1, constant_values=True)
    background, _ = ndimage.label(padded)
    outer = background == background[0, 0]
    # Pixels 4-adjacent to the outer background, in the mask's coordinates.
    near = (outer[:-2, 1:-1] | outer[2:, 1:-1] | outer[1:-1, :-2] | outer[1:-1, 2:]) & (mask == 1)
    external = sorted({int(l) for l in labels[near]}, key=lambda l: firsts[l][::-1])

    got = case["external"]
    assert len(got) == len(external), (number, len(got), len(external))
    for contour, label in zip(got, external):
        assert tuple(contour[0]) == firsts[label], (number, contour[0], firsts[label])
        xs = [p[0] for p in contour]
        ys = [p[1] for p in contour]
        ybox, xbox = boxes[label - 1]
        assert (min(xs), max(xs) + 1, min(ys), max(ys) + 1) == \
            (xbox.start, xbox.stop, ybox.start, ybox.stop), (number, contour)
        check_runs(mask, contour, number)

    starts = {tuple(c[0]) for c in case["list"]}
    for label in range(1, count + 1):
        assert firsts[label] in starts, (number, firsts[label])
    for contour in case["list"]:
        check_runs(mask, contour, number)
    return len(got), len(case["list"])


def main():
    output = subprocess.run([sys.argv[1]], check=True, stdout=subprocess.PIPE, text=True).stdout
    cases = [json.loads(line) for line in output.splitlines()]
    totals = [0, 0]
    for number, case in enumerate(cases):
        external, listed = check(case, number)
        totals[0] += external
        totals[1] += listed
    assert len(cases) == 420, len(cases)
    print("scipy agrees on %d masks: %d external contours, %d listed" %
          (len(cases), totals[0], totals[1]))


if __name__ == "__main__":
    main()
