"""Recomputes the block-difference fixture with numpy and scipy: |a - b| kept where it reaches the
threshold, minimum_filter of side 3 with mode 'nearest' (edges replicated), then the 8x8 block
sums modulo 256. Both paths' per-pixel images and maps must equal it, and the scalar path's count
line, printed once before each case, must give the number of non-zero map bytes."""
import json
import subprocess
import sys

import numpy as np
from scipy import ndimage


def image(case, key, shape):
    return np.frombuffer(bytes.fromhex(case[key]), dtype=np.uint8).reshape(shape)


def check(case, count_line):
    h, w = case["shape"]
    a = image(case, "a", (h, w)).astype(np.int16)
    b = image(case, "b", (h, w)).astype(np.int16)
    d = np.abs(a - b)
    kept = np.where(d >= case["threshold"], d, 0).astype(np.uint8)
    eroded = ndimage.minimum_filter(kept, size=3, mode="nearest")
    blocks = eroded.astype(np.int64).reshape(h // 8, 8, w // 8, 8).sum(axis=(1, 3)) % 256
    for key in ("erode_scalar", "erode_vector"):
        assert np.array_equal(image(case, key, (h, w)), eroded), (key, h, w)
    for key in ("scalar", "vector"):
        assert np.array_equal(image(case, key, (h // 8, w // 8)), blocks), (key, h, w)
    assert count_line == "total_count:  %d" % np.count_nonzero(blocks), (count_line, h, w)
    return np.count_nonzero(eroded)


def main():
    output = subprocess.run([sys.argv[1]], check=True, stdout=subprocess.PIPE, text=True).stdout
    lines = output.splitlines()
    assert len(lines) == 2 * 28, len(lines)
    kept = 0
    for count_line, case in zip(lines[0::2], lines[1::2]):
        kept += check(json.loads(case), count_line)
    assert kept > 1000, kept  # the patches leave whole windows changed
    print("numpy and scipy agree with both paths on 28 block maps (%d kept pixels)" % kept)


if __name__ == "__main__":
    main()
