"""Recomputes the image-processing fixture's border copies with numpy.pad and its erosions and
dilations with scipy.ndimage.minimum_filter / maximum_filter, and checks every element."""
import json
import subprocess
import sys

import numpy as np
from scipy import ndimage

# numpy.pad's names of the border modes; WRAP is taken by index, as the library's wrap repeats
# the line with its own period (numpy's 'wrap' differs when a margin exceeds the line).
PAD_MODES = {1: "edge", 2: "symmetric", 4: "reflect"}
# scipy.ndimage's names; the default constant never wins, as 'nearest' never does either.
FILTER_MODES = {0: "nearest", 1: "nearest", 2: "reflect", 4: "mirror"}


def image(case, key, shape):
    return np.array(case[key], dtype=case["dtype"]).reshape(shape)


def check_border(case):
    rows, cols, cn = case["shape"]
    top, bottom, left, right = case["margins"]
    src = image(case, "src", (rows, cols, cn))
    mode = case["mode"]
    if mode == 0:
        want = np.empty((rows + top + bottom, cols + left + right, cn), dtype=src.dtype)
        want[...] = np.array(case["value"][:cn], dtype=src.dtype)
        want[top:top + rows, left:left + cols] = src
    elif mode == 3:
        want = src.take(np.arange(-top, rows + bottom) % rows, axis=0)
        want = want.take(np.arange(-left, cols + right) % cols, axis=1)
    else:
        want = np.pad(src, ((top, bottom), (left, right), (0, 0)), mode=PAD_MODES[mode])
    got = image(case, "dst", want.shape)
    assert np.array_equal(got, want), case


def check_morphology(case):
    rows, cols, cn = case["shape"]
    src = image(case, "src", (rows, cols, cn))
    n = case["iterations"]
    size, origin = [], []
    for k, a in zip(case["ksize"], case["anchor"]):
        length = n * (k - 1) + 1
        size.append(length)
        origin.append(n * a - length // 2)
    run = ndimage.minimum_filter if case["op"] == 0 else ndimage.maximum_filter
    want = run(src, size=size + [1], origin=origin + [0], mode=FILTER_MODES[case["mode"]])
    got = image(case, "dst", want.shape)
    assert np.array_equal(got, want), {k: case[k] for k in case if k not in ("src", "dst")}


def main():
    output = subprocess.run([sys.argv[1]], check=True, stdout=subprocess.PIPE, text=True).stdout
    counts = {"border": 0, "morphology": 0}
    for line in output.splitlines():
        case = json.loads(line)
        (check_border if case["kind"] == "border" else check_morphology)(case)
        counts[case["kind"]] += 1
    assert counts["border"] == 300 and counts["morphology"] == 300, counts
    print("numpy and scipy agree on %d border copies and %d erosions and dilations" %
          (counts["border"], counts["morphology"]))


if __name__ == "__main__":
    main()
