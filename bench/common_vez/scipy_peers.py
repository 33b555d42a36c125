"""Times the scipy/numpy counterparts of vez_merge_bench, vez_contours_bench, vez_imgproc_bench and
vez_geometry_bench, one thread: the op 1 merge-move mask (|a - b| > 20, 3x3 minimum_filter, 5x5
maximum_filter, mode 'nearest') on the same frame pairs; 8-connected label + find_objects of masks
of the same kinds (numpy's generator draws the noise, so the pixels differ); minimum_filter and
maximum_filter of 3x3, 5x5 and 15x15 squares (mode 'nearest'), the binary threshold and the
one-pixel zero frame (numpy.pad) of the image-processing benchmark's plane; scipy.spatial.ConvexHull
of 10^3 and 10^5 random integer points within +-10^6 (numpy draws them). Prints the median of the
per-call CPU times of several rounds, as the benchmarks' figures are CPU times. Run with the
system's python3 (Debian's numpy and scipy), one thread."""
import statistics
import time

import numpy as np
from scipy import ndimage
from scipy.spatial import ConvexHull


def frames(rows, cols):
    y, x = np.mgrid[0:rows, 0:cols]
    a = (x * 7 + y * 13 + (x * y >> 6)) & 255
    d = np.where(((x >> 4) + (y >> 3)) % 5 == 0, ((x ^ y) % 81) - 40, 0)
    return a.astype(np.uint8), np.clip(a + d, 0, 255).astype(np.uint8)


def merge_op1(a, b):
    mask = (np.abs(a.astype(np.int16) - b) > 20).astype(np.uint8)
    mask = ndimage.minimum_filter(mask, size=3, mode="nearest")
    return ndimage.maximum_filter(mask, size=5, mode="nearest")


def mask(noise, rectangles, rng):
    m = (rng.random((360, 640)) < noise).astype(np.uint8)
    if rectangles:
        for r in range(4):
            m[40 + r * 70:90 + r * 70, 50 + r * 140:130 + r * 140] = 1
    return m


def boxes(m):
    labels, _ = ndimage.label(m, structure=np.ones((3, 3)))
    return ndimage.find_objects(labels)


def plane(rows, cols):
    i = np.arange(rows * cols, dtype=np.uint64)
    return ((i * 7 + (i >> 9) * 13) & 0xFF).astype(np.uint8).reshape(rows, cols)


def imgproc_peers(rows, cols):
    src = plane(rows, cols)
    out = np.empty_like(src)
    for k in (3, 5, 15):
        for name, run in (("minimum_filter", ndimage.minimum_filter),
                          ("maximum_filter", ndimage.maximum_filter)):
            print("%s %dx%d, %dx%d: %.0f us" % (name, k, k, cols, rows, 1e6 * median_time(
                lambda: run(src, size=k, output=out, mode="nearest"))))
    print("threshold, %dx%d: %.0f us" % (cols, rows, 1e6 * median_time(
        lambda: np.greater(src, 100, out=out, casting="unsafe"))))
    print("zero frame, %dx%d: %.0f us" % (cols, rows, 1e6 * median_time(
        lambda: np.pad(src, 1))))


def median_time(call, rounds=7, calls=5):
    times = []
    for _ in range(rounds):
        start = time.process_time()
        for _ in range(calls):
            call()
        times.append((time.process_time() - start) / calls)
    return statistics.median(times)


def main():
    for rows, cols in ((360, 640), (1080, 1920)):
        imgproc_peers(rows, cols)
    for rows, cols in ((360, 640), (1080, 1920)):
        a, b = frames(rows, cols)
        print("merge-move op 1, %dx%d: %.0f us" % (cols, rows, 1e6 * median_time(
            lambda: merge_op1(a, b))))
    rng = np.random.default_rng(3104)
    for name, noise, rectangles in (("empty", 0, False), ("noise5_rectangles4", 0.05, True),
                                    ("noise50", 0.5, False)):
        m = mask(noise, rectangles, rng)
        print("label + find_objects, %s 640x360: %.0f us (%d components)" % (
            name, 1e6 * median_time(lambda: boxes(m)), len(boxes(m))))
    for n in (1000, 100000):
        points = rng.integers(-1000000, 1000001, size=(n, 2)).astype(np.float64)
        print("ConvexHull, %d points: %.1f us (%d vertices)" % (
            n, 1e6 * median_time(lambda: ConvexHull(points)), len(ConvexHull(points).vertices)))


if __name__ == "__main__":
    main()
