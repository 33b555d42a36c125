"""Recomputes the linear-filter fixture's results. Separable filterings of 8-bit sources whose
kernels take the fixed-point path are modelled exactly in int64 (the same prepared kernels, delta
scaled and rounded, each stage reduced modulo 2^32, the library's casts); every other separable
filtering is scipy.ndimage.correlate1d twice in float64, and every 2-D filtering
scipy.ndimage.correlate, within the rounding of the library's sum type. Borders ('constant',
'nearest', 'reflect', 'mirror' in scipy's names) come from numpy.pad."""
import json
import math
import subprocess
import sys

import numpy as np
from scipy import ndimage

PAD_MODES = {0: "constant", 1: "edge", 2: "symmetric", 4: "reflect"}
INT_RANGES = {"uint8": (0, 255), "uint16": (0, 65535), "int16": (-32768, 32767)}
DEPTH_32F = 5


def kernel_values(values, kdepth):
    k = np.array(values, dtype=np.float64)
    return k.astype(np.float32).astype(np.float64) if kdepth == DEPTH_32F else k


def integral(a):
    return math.isfinite(a) and -2.0**31 <= a <= 2.0**31 - 1 and a == np.round(a)


def kernel_type(k, anchor):
    """The kernel-analysis flags of a 1-D kernel anchored at tap anchor."""
    n = len(k)
    flags = 12 | (3 if n == 2 * anchor + 1 else 0)
    total = 0.0
    for i in range(n):
        a, b = k[i], k[n - 1 - i]
        if a != b:
            flags &= ~1
        if a != -b:
            flags &= ~2
        if a < 0:
            flags &= ~4
        if not integral(a):
            flags &= ~8
        total += a
    if n <= 0 or not math.isfinite(total) or abs(total - 1) > 2.0**-23 * (abs(total) + 1):
        flags &= ~4
    return flags


def fixed_bits(case, kx, ky):
    """2b of the 8-bit fixed-point path, or None when the buffer is floating."""
    if case["dtype"] != "uint8":
        return None
    ax, ay = case["anchor"]
    rt, ct = kernel_type(kx, ax), kernel_type(ky, ay)
    if rt == 5 and ct == 5 and case["ddtype"] == "uint8":
        return 16
    if (rt & 3) and (ct & 3) and (rt & ct & 8) and case["ddtype"] == "int16":
        return 0
    return None


def wrap32(v):
    return ((v + 2**31) % 2**32) - 2**31


def region(case, src):
    """The source the filter saw and the window of its result that dst holds."""
    x, y, w, h = case["roi"]
    if case["border"] & 16:
        return src[y:y + h, x:x + w], (slice(None), slice(None))
    return src, (slice(y, y + h), slice(x, x + w))


def fixed_point(case, src, kx, ky, bits):
    b = bits // 2
    rk = np.round(kx * 2.0**b).astype(np.int64)
    ck = np.round(ky * 2.0**b).astype(np.int64)
    delta = int(np.round(case["delta"] * 4.0**b))
    ax, ay = case["anchor"]
    mode = case["border"] & 15
    pad = ((ay, len(ck) - 1 - ay), (ax, len(rk) - 1 - ax), (0, 0))
    p = np.pad(src.astype(np.int64), pad, mode=PAD_MODES[mode])
    rows, cols = src.shape[:2]
    buf = sum(rk[k] * p[:, k:k + cols] for k in range(len(rk)))
    buf = wrap32(buf)
    out = wrap32(sum(ck[k] * buf[k:k + rows] for k in range(len(ck))) + delta)
    if case["ddtype"] == "uint8":
        out = wrap32(out + (1 << (bits - 1))) >> bits
    lo, hi = INT_RANGES[case["ddtype"]]
    return np.clip(out, lo, hi)


def padded(case, src, axis, before, after):
    """src extended along axis by the border mode. numpy's reflections repeat with the period of
    the line, as the library's do, also where the reach exceeds a short line; scipy.ndimage's own
    border modes differ there, so scipy only ever sees interior pixels."""
    pad = [(0, 0)] * src.ndim
    pad[axis] = (before, after)
    return np.pad(src, pad, mode=PAD_MODES[case["border"] & 15])


def correlated(case, src, kernels):
    """src (float64) correlated with each (axis, kernel, anchor) in turn, and the same with
    absolute values: the reference and the scale of its rounding."""
    want, scale = src, np.abs(src)
    for axis, k, a in kernels:
        n = src.shape[axis]
        origin = a - len(k) // 2
        inside = [slice(None)] * src.ndim
        inside[axis] = slice(a, a + n)
        run = lambda x, w: ndimage.correlate1d(padded(case, x, axis, a, len(k) - 1 - a), w,
                                               axis=axis, origin=origin)[tuple(inside)]
        want, scale = run(want, k), run(scale, np.abs(k))
    return want + case["delta"], scale + abs(case["delta"])


def correlated_2d(case, src, k):
    ax, ay = case["anchor"]
    kh, kw = k.shape
    rows, cols = src.shape[:2]
    w = k[:, :, None]
    origin = [ay - kh // 2, ax - kw // 2, 0]
    inside = (slice(ay, ay + rows), slice(ax, ax + cols))
    run = lambda x, w: ndimage.correlate(
        padded(case, padded(case, x, 0, ay, kh - 1 - ay), 1, ax, kw - 1 - ax), w,
        origin=origin)[inside]
    return run(src, w) + case["delta"], run(np.abs(src), np.abs(w)) + abs(case["delta"])


def compare(case, got, want, scale, sum_is_double, taps, exact):
    ddtype = case["ddtype"]
    if ddtype in INT_RANGES:
        lo, hi = INT_RANGES[ddtype]
        expected = np.clip(np.round(want), lo, hi)
        tol = 0 if exact else 1 + taps * 2.0**-24 * scale
    else:
        expected = want
        if sum_is_double:
            tol = 1e-12 * scale
        else:
            tol = max(1e-5, taps * 2.0**-23) * scale
    bad = np.abs(got.astype(np.float64) - expected) > tol
    assert not bad.any(), ({k: case[k] for k in case if k not in ("src", "dst")},
                           np.argwhere(bad)[:3].tolist(), got[bad][:3], expected[bad][:3])


def check(case):
    rows, cols, cn = case["shape"]
    src = np.array(case["src"], dtype=case["dtype"]).reshape(rows, cols, cn)
    seen, window = region(case, src)
    _, _, w, h = case["roi"]
    got = np.array(case["dst"], dtype=case["ddtype"]).reshape(h, w, cn)
    double = "float64" in (case["dtype"], case["ddtype"])
    ax, ay = case["anchor"]
    if case["kind"] == "separable":
        kx = kernel_values(case["kx"], case["kdepth"])
        ky = kernel_values(case["ky"], case["kdepth"])
        bits = fixed_bits(case, kx, ky)
        if bits is not None:
            want = fixed_point(case, seen, kx, ky, bits)[window]
            assert np.array_equal(got, want), ({k: case[k] for k in case if k not in ("src",
                                                                                    "dst")},
                                               got.ravel()[:8], want.ravel()[:8])
            return "fixed"
        want, scale = correlated(case, seen.astype(np.float64), [(1, kx, ax), (0, ky, ay)])
        compare(case, got, want[window], scale[window], double, len(kx) + len(ky), False)
        return "float"
    k = np.array(case["kernel"], dtype=np.float64).reshape(case["ksize"])
    if not double:
        k = k.astype(np.float32).astype(np.float64)
    want, scale = correlated_2d(case, seen.astype(np.float64), k)
    exact = (all(integral(v) for v in case["kernel"]) and integral(case["delta"]) and
             scale.max(initial=0) < 2**24)
    compare(case, got, want[window], scale[window], double, k.size, exact)
    return "2-D"


def main():
    output = subprocess.run([sys.argv[1]], check=True, stdout=subprocess.PIPE, text=True).stdout
    counts = {"fixed": 0, "float": 0, "2-D": 0}
    for line in output.splitlines():
        # The 8-bit row vector operation prints this line for antisymmetric three-tap kernels
        # other than the plain difference.
        if line == "rrrrrrrr666666666 ":
            continue
        counts[check(json.loads(line))] += 1
    assert counts["fixed"] >= 40 and counts["float"] >= 200 and counts["2-D"] == 200, counts
    print("numpy and scipy agree on %d fixed-point and %d floating separable filterings and %d "
          "2-D filterings" % (counts["fixed"], counts["float"], counts["2-D"]))


if __name__ == "__main__":
    main()
