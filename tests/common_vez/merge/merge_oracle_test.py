"""Recomputes the merge-move fixture's masks with numpy and scipy: |a - b| > thresh gives maxval,
then the op's erosion and dilation as minimum_filter / maximum_filter of side 3 or 5 with mode
'nearest'. Both the fused and the generic mask must equal it."""
import json
import subprocess
import sys

import numpy as np
from scipy import ndimage

# (filter, side) pairs per op: E = minimum, D = maximum.
SEQUENCES = {
    0: [(ndimage.minimum_filter, 5), (ndimage.maximum_filter, 3)],
    1: [(ndimage.minimum_filter, 3), (ndimage.maximum_filter, 5)],
    2: [(ndimage.maximum_filter, 5), (ndimage.minimum_filter, 3)],
    3: [(ndimage.maximum_filter, 3), (ndimage.minimum_filter, 5)],
    4: [(ndimage.minimum_filter, 3), (ndimage.maximum_filter, 3)],
    5: [(ndimage.maximum_filter, 3), (ndimage.minimum_filter, 3)],
}


def check(case):
    shape = case["shape"]
    a = np.array(case["src1"], dtype=np.int16).reshape(shape)
    b = np.array(case["src2"], dtype=np.int16).reshape(shape)
    want = np.where(np.abs(a - b) > case["thresh"], case["maxval"], 0).astype(np.uint8)
    for run, side in SEQUENCES[case["op"]]:
        want = run(want, size=side, mode="nearest")
    for path in ("fused", "generic"):
        got = np.array(case[path], dtype=np.uint8).reshape(shape)
        assert np.array_equal(got, want), (path, {k: case[k] for k in
                                                  ("op", "shape", "thresh", "maxval")})


def main():
    output = subprocess.run([sys.argv[1]], check=True, stdout=subprocess.PIPE, text=True).stdout
    cases = [json.loads(line) for line in output.splitlines()]
    for case in cases:
        check(case)
    assert len(cases) == 6 * 21, len(cases)
    print("numpy and scipy agree with the fused and generic paths on %d merge-move masks" %
          len(cases))


if __name__ == "__main__":
    main()
