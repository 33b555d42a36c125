"""Recomputes the image-processing fixture's border copies with numpy.pad, its erosions and
dilations with scipy.ndimage.minimum_filter / maximum_filter, its box filters, 3x3 means and
adaptive thresholds from exact window sums of scipy.ndimage.correlate and its thresholds with numpy,
and checks every element; its PSNRs against scikit-image's."""
import json
import subprocess
import sys

import numpy as np
from scipy import ndimage
from skimage.metrics import peak_signal_noise_ratio

# numpy.pad's names of the border modes; WRAP is taken by index, as the library's wrap repeats
# the line with its own period (numpy's 'wrap' differs when a margin exceeds the line).
PAD_MODES = {1: "edge", 2: "symmetric", 4: "reflect"}
# scipy.ndimage's names; the default constant never wins, as 'nearest' never does either.
FILTER_MODES = {0: "nearest", 1: "nearest", 2: "reflect", 4: "mirror"}
# The box filter's constant border is 0.
SUM_MODES = {0: "constant", 1: "nearest", 2: "reflect", 4: "mirror"}
INT_RANGES = {"uint8": (0, 255), "uint16": (0, 65535), "int16": (-32768, 32767),
              "int32": (-2**31, 2**31 - 1)}
KIND_COUNTS = {"border": 300, "morphology": 300, "box": 600, "mean3x3": 200, "adaptive": 200,
               "threshold": 300, "psnr": 200}
# Equal images: 20 log10(255 / epsilon), the machine epsilon standing in for a zero error.
EQUAL_PSNR = 20 * np.log10(255 / np.finfo(np.float64).eps)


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


def library_round(v):
    """The library's rounding: an exact half with an even integer part keeps it; anything else
    moves by 0.5 towards its sign and truncates (so 0.49999999999999994 gives 1, not np.rint's 0)."""
    whole = np.trunc(v)
    half = (np.abs(v - whole) == 0.5) & (np.fmod(whole, 2) == 0)
    return np.where(half, whole, np.trunc(v + np.where(v >= 0, 0.5, -0.5)))


def window_sums(src, ksize, anchor, mode):
    """Sums over the ksize window whose anchor sits on each pixel, exact in int64 or float64.
    One axis at a time: scipy's n-dimensional correlate reads outside the image when a reflected
    window spans more than twice its length, while correlate1d does not."""
    sums = src.astype(np.int64 if src.dtype.kind in "iu" else np.float64)
    for axis, (k, a) in enumerate(zip(ksize, anchor)):
        sums = ndimage.correlate1d(sums, np.ones(k, dtype=sums.dtype), axis=axis,
                                   mode=SUM_MODES[mode], cval=0, origin=a - k // 2)
    return sums


def to_depth(values, dtype):
    """Integer depths round (a no-op on integer sums, exact in float64 below 2^53) and saturate."""
    if dtype in INT_RANGES:
        lo, hi = INT_RANGES[dtype]
        return np.clip(library_round(values.astype(np.float64)), lo, hi).astype(dtype)
    return values.astype(dtype)


def check_box(case):
    rows, cols, cn = case["parent"]
    parent = image(case, "src", (rows, cols, cn))
    top, left, h, w = case["roi"]
    whole = parent[top:top + h, left:left + w] if case["isolated"] else parent
    ksize = list(case["ksize"])
    anchor = [k // 2 if a < 0 else a for k, a in zip(ksize, case["anchor"])]
    if case["normalize"] and case["mode"] != 1:
        for axis, length in enumerate((h, w)):
            if length == 1:
                ksize[axis], anchor[axis] = 1, 0
    sums = window_sums(whole, ksize, anchor, case["mode"])
    if not case["isolated"]:
        sums = sums[top:top + h, left:left + w]
    if case["normalize"]:
        sums = sums.astype(np.float64) * (1.0 / (ksize[0] * ksize[1]))
    want = to_depth(sums, case["ddtype"])
    got = np.array(case["dst"], dtype=case["ddtype"]).reshape(want.shape)
    what = {k: case[k] for k in case if k not in ("src", "dst")}
    if want.dtype.kind == "f":
        assert np.allclose(got, want, rtol=1e-6, atol=1e-6), what
    else:
        assert np.array_equal(got, want), what


def check_mean3x3(case):
    rows, cols = case["shape"]
    src = image(case, "src", (rows, cols)).astype(np.int64)
    padded = np.pad(src, 1, mode="edge")
    sums = sum(padded[dy:dy + rows, dx:dx + cols] for dy in range(3) for dx in range(3))
    got = image(case, "dst", (rows, cols))
    assert np.array_equal(got, (sums // 9).astype(np.uint8)), case["shape"]


def check_adaptive(case):
    rows, cols = case["shape"]
    src = image(case, "src", (rows, cols))
    k = case["blockSize"]
    ksize = [1 if rows == 1 else k, 1 if cols == 1 else k]
    anchor = [s // 2 for s in ksize]
    sums = window_sums(src[:, :, None], ksize, anchor, 0)[:, :, 0]
    mean = to_depth(sums.astype(np.float64) * (1.0 / (ksize[0] * ksize[1])), "uint8")
    delta = case["delta"]
    diff = src.astype(np.int64) - mean.astype(np.int64)
    maxval = min(255, int(library_round(np.float64(case["maxValue"]))))
    if case["type"] == 0:
        hit = diff > -np.ceil(delta)
    else:
        hit = diff <= -np.floor(delta)
    want = np.where(hit, maxval, 0).astype(np.uint8)
    got = image(case, "dst", (rows, cols))
    assert np.array_equal(got, want), {k: case[k] for k in case if k not in ("src", "dst")}


def low_byte(value):
    """A threshold or maximum as the rules use it: the low 8 bits of its truncation."""
    return int(np.trunc(value)) & 0xFF


def check_threshold(case):
    rows, cols = case["shape"]
    src = image(case, "src", (rows, cols))
    t, m = low_byte(case["thresh"]), low_byte(case["maxval"])
    above = src > t
    want = [np.where(above, m, 0), np.where(above, 0, m), np.minimum(src, t),
            np.where(above, src, 0), np.where(above, 0, src)][case["type"]].astype(np.uint8)
    got = image(case, "dst", (rows, cols))
    assert np.array_equal(got, want), {k: case[k] for k in case if k not in ("src", "dst")}


def check_psnr(case):
    shape = case["shape"]
    a, b = image(case, "src", shape), image(case, "src2", shape)
    got = case["psnr"]
    if np.array_equal(a, b):
        assert abs(got - EQUAL_PSNR) <= 1e-9 and round(got, 1) == 361.2, got
    else:
        want = peak_signal_noise_ratio(a, b, data_range=255)
        assert abs(got - want) <= 1e-9, (got, want, shape)


CHECKS = {"border": check_border, "morphology": check_morphology, "box": check_box,
          "mean3x3": check_mean3x3, "adaptive": check_adaptive, "threshold": check_threshold,
          "psnr": check_psnr}


def main():
    output = subprocess.run([sys.argv[1]], check=True, stdout=subprocess.PIPE, text=True).stdout
    counts = dict.fromkeys(KIND_COUNTS, 0)
    for line in output.splitlines():
        case = json.loads(line)
        CHECKS[case["kind"]](case)
        counts[case["kind"]] += 1
    assert counts == KIND_COUNTS, counts
    print("numpy, scipy and scikit-image agree on %d border copies, %d erosions and dilations, "
          "%d box filters, %d 3x3 means, %d adaptive thresholds, %d thresholds and %d PSNRs"
          % tuple(counts[k] for k in KIND_COUNTS))


if __name__ == "__main__":
    main()
