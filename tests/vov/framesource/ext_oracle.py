#!/usr/bin/env python3
"""numpy model of what an extension channel makes of an NV12 source frame, written from the
conversion's definition, sharing no code with the library:

  ext_oracle.py yuyv SRC W H OUT          YUYV 4:2:2 of the H picture rows
  ext_oracle.py box4 SRC W H DW DH OUT    the box4 downscale (the scaling model's) to DW x DH
  ext_oracle.py scale|vez SRC W H DW DH OUT
                                          the whole aligned frame scaled to DW x align16(DH) by
                                          the scaling model's plain or vector entry, no crop

SRC holds the frame as captured: W x align16(H) luma bytes, then W x align16(H) / 2 chroma bytes."""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "video", "scale"))
from nv12_scale_ref import downscale, scale  # noqa: E402


def align16(n):
    return (n + 15) // 16 * 16


def planes(path, w, h):
    frame = np.fromfile(path, np.uint8)
    rows = align16(h)
    luma = frame[: w * rows].reshape(rows, w)
    chroma = frame[w * rows : w * rows * 3 // 2].reshape(rows // 2, w)
    return luma, chroma


def yuyv(luma, chroma, w, h):
    """Each row's pixel pairs as Y0 U Y1 V, U and V from chroma row r / 2."""
    out = np.empty((h, w // 2, 4), np.uint8)
    pairs = 2 * (w // 2)
    out[:, :, 0] = luma[:h, 0:pairs:2]
    out[:, :, 2] = luma[:h, 1:pairs:2]
    crow = np.arange(h) // 2
    out[:, :, 1] = chroma[crow, 0:pairs:2]
    out[:, :, 3] = chroma[crow, 1:pairs:2]
    return out.ravel()


def main():
    kind, path = sys.argv[1], sys.argv[2]
    w, h = int(sys.argv[3]), int(sys.argv[4])
    luma, chroma = planes(path, w, h)
    if kind == "yuyv":
        result = yuyv(luma, chroma, w, h)
    elif kind in ("scale", "vez"):
        dw, dh = int(sys.argv[5]), int(sys.argv[6])
        src = np.concatenate([luma.ravel(), chroma.ravel()])
        result = scale(kind, src, w, align16(h), dw, align16(dh), 0, 0, 0, 0)
    else:
        dw, dh = int(sys.argv[5]), int(sys.argv[6])
        steps = (w * 16 // dw) & 0xFF, (h * 16 // dh) & 0xFF
        result = downscale("box4", luma, chroma, w, h, dw, dh, *steps, 1 if dh % 16 else 0)
    result.tofile(sys.argv[-1])


if __name__ == "__main__":
    main()
