#!/usr/bin/python3
"""The numpy model of the scaling entries (nv12_scale_ref.py) on one frame, for the encoder's
resizing: `encoder_scale_oracle.py ENTRY SRC srcW srcH dstW dstH crop offset cropW cropH OUT` writes
the destination the entry ("scale" or "vez") must give for the NV12 picture in file SRC."""

import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scale"))
import nv12_scale_ref  # noqa: E402


def main():
    entry, src_path = sys.argv[1], sys.argv[2]
    srcW, srcH, dstW, dstH, crop, offset, cropW, cropH = (int(v) for v in sys.argv[3:11])
    src = np.fromfile(src_path, dtype=np.uint8)
    dst = nv12_scale_ref.scale(entry, src, srcW, srcH, dstW, dstH, crop, offset, cropW, cropH)
    if dst is None:
        sys.exit(1)
    dst.tofile(sys.argv[11])


if __name__ == "__main__":
    main()
