"""Times scipy.ndimage.uniform_filter (Debian's python3-scipy) on the 1920x1080 8-bit plane of
vez_box_blur_bench, windows 3x3, 5x5, 15x15 and 31x31 with replicated borders, and memcpy of the
plane through numpy for scale. Prints the median and minimum of repeated calls, in milliseconds.
Run with the system's interpreter: /usr/bin/python3 bench/common_vez/uniform_filter_bench.py"""
import statistics
import time

import numpy as np
from scipy import ndimage

ROWS, COLS = 1080, 1920
REPEATS = 30


def plane():
    i = np.arange(ROWS * COLS, dtype=np.uint64)
    return ((i * 7 + (i >> 9) * 13) & 0xFF).astype(np.uint8).reshape(ROWS, COLS)


def timed(call):
    times = []
    for _ in range(REPEATS):
        start = time.perf_counter()
        call()
        times.append(time.perf_counter() - start)
    return statistics.median(times) * 1e3, min(times) * 1e3


def main():
    src = plane()
    out = np.empty_like(src)
    copy_ms = timed(lambda: np.copyto(out, src))
    print("memcpy of the plane: median %.3f ms, minimum %.3f ms" % copy_ms)
    for k in (3, 5, 15, 31):
        ndimage.uniform_filter(src, size=k, output=out, mode="nearest")
        y, x = ROWS // 2, COLS // 3
        window = src[y - k // 2:y + k // 2 + 1, x - k // 2:x + k // 2 + 1].astype(np.int64)
        assert abs(int(out[y, x]) - window.sum() / (k * k)) <= 1, k
        median, minimum = timed(
            lambda: ndimage.uniform_filter(src, size=k, output=out, mode="nearest"))
        print("uniform_filter %dx%d: median %.3f ms, minimum %.3f ms" % (k, k, median, minimum))


if __name__ == "__main__":
    main()
