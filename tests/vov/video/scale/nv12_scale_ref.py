#!/usr/bin/python3
"""An independent model of the NV12 scaling entries and the fixed-step downscalers, written from
their rules alone in numpy: the float32 steps of the index and weight tables, the copy, the row
duplication, the four-tap blend with its one-row shortcut, the pixel-centre tables of the vector
entry's downscaler, and box4 and ring8 with their clamped indices and exact padding.

Run as `nv12_scale_ref.py OUTDIR`, it writes for every case its source (NAME.src) and the whole
expected destination (NAME.dst, canary bytes where an entry writes nothing), and a manifest
(cases.txt) with one line per case:
  scale|vez NAME srcW srcH dstW dstH cropEnable cropOffset cropW cropH result
  box4|ring8 NAME stride height dstW dstH xStep yStep pad result
"""

import os
import sys

import numpy as np

CANARY = 0xCD
F32 = np.float32


def trunc(value):
    return int(np.trunc(value))


def weight(v, i0):
    # The sixteenths of the step past tap i0: the float32 product widened, then rounded half up.
    return trunc(float(F32(F32(v) - F32(i0)) * F32(16.0)) + 0.5)


def scale_factor(n, d):
    return F32(n / d)


def plain_taps(xs, count, last):
    """Taps of nv12_scale and of the vector upscaler: v = xs * x in float32."""
    taps = []
    for x in range(count):
        v = F32(xs * F32(x))
        i0 = trunc(v)
        taps.append((i0, i0 + 1 if i0 < last else i0, weight(v, i0)))
    return taps


def centre_taps(xs, count, last):
    """Taps of the vector downscaler: pixel centres, v = (x + 0.5) * xs - 0.5 in double rounded
    to float32; a position left of the first pixel (rows that upscale) is the first pixel."""
    taps = []
    for x in range(count):
        v = F32((x + 0.5) * float(xs) - 0.5)
        if v < 0:
            v = F32(0.0)
        i0 = trunc(v)
        taps.append((i0, i0 + 1 if i0 < last else i0, weight(v, i0)))
    return taps


def blend(plane, rows, cols):
    """Every destination pixel of PLANE at the taps ROWS x COLS, each (i0, i1, weight)."""
    y0, y1, fy = (np.array(t, np.int64)[:, None] for t in zip(*rows))
    x0, x1, fx = (np.array(t, np.int64)[None, :] for t in zip(*cols))
    p = plane.astype(np.int64)
    top = (16 - fx) * p[y0, x0] + fx * p[y0, x1]
    bottom = (16 - fx) * p[y1, x0] + fx * p[y1, x1]
    # One row of taps when the row weight is 0: 16 x top >> 8 would give the same bits.
    return np.where(fy == 0, top >> 4, ((16 - fy) * top + fy * bottom) >> 8).astype(np.uint8)


class Window:
    """The effective source: luma rows with the source stride, chroma rows of the window."""

    def __init__(self, src, srcW, srcH, crop, offset, cropW, cropH):
        self.stride = srcW
        luma = src[: srcW * srcH].reshape(srcH, srcW)
        chroma = src[srcW * srcH :].reshape(srcH // 2, srcW)
        if crop:
            top, left = offset // srcW, offset % srcW
            # An odd top starts the chroma window one row lower.
            ctop = (top + 1) // 2
            self.luma = luma[top : top + cropH, left : left + cropW]
            self.chroma = chroma[ctop : ctop + cropH // 2, left : left + cropW]
            self.w, self.h = cropW, cropH
        else:
            self.luma, self.chroma = luma, chroma
            self.w, self.h = srcW, srcH


def inside(srcW, srcH, crop, offset, cropW, cropH):
    if not crop:
        return True
    top, left = offset // srcW, offset % srcW
    return (
        cropW > 0
        and cropH > 0
        and left + cropW <= srcW
        and top + cropH <= srcH
        and (top + 1) // 2 + cropH // 2 <= srcH // 2
    )


def scale(entry, src, srcW, srcH, dstW, dstH, crop, offset, cropW, cropH):
    """The destination of nv12_scale ("scale") or nv12_scale_vez ("vez"); None when refused."""
    if not inside(srcW, srcH, crop, offset, cropW, cropH):
        return None
    win = Window(src, srcW, srcH, crop, offset, cropW, cropH)
    sw, sh = win.w, win.h
    luma = np.full((dstH, dstW), CANARY, np.uint8)
    chroma = np.full((dstH // 2, dstW), CANARY, np.uint8)
    if sw == dstW and sh == dstH:
        luma[:, :] = win.luma
        if sh >= 2:
            chroma[:, :] = win.chroma[: dstH // 2]
    elif sw == dstW == 1280 and sh == 720 and dstH == 960:
        for r in range(960):
            luma[r] = win.luma[trunc(F32(F32(r) * F32(0.75)))]
        for r in range(480):
            chroma[r] = win.chroma[trunc(F32(F32(r) * F32(0.75)))]
    else:
        xs, ys = scale_factor(sw, dstW), scale_factor(sh, dstH)
        taps = centre_taps if entry == "vez" and dstW < sw else plain_taps
        cols, rows = taps(xs, dstW, sw - 1), taps(ys, dstH, sh - 1)
        pairs, crows = taps(xs, dstW // 2, sw // 2 - 1), taps(ys, dstH // 2, sh // 2 - 1)
        luma[:, :] = blend(win.luma, rows, cols)
        if pairs and crows:
            # U at even bytes, V at odd ones: each a plane of its own with the pair taps.
            for c in range(2):
                chroma[:, c : 2 * len(pairs) : 2] = blend(win.chroma[:, c::2], crows, pairs)
    return np.concatenate([luma.ravel(), chroma.ravel()])


def downscale(filt, srcY, srcUV, stride, height, dstW, dstH, xStep, yStep, pad):
    """box4 or ring8 into a luma plane of align16(dstH) rows and a chroma plane of half as many;
    rows past dstH (and dstH / 2) are written only as padding."""
    aligned = (dstH + 15) // 16 * 16
    luma = np.full((aligned, dstW), CANARY, np.uint8)
    chroma = np.full((aligned // 2, dstW), CANARY, np.uint8)
    Y = srcY.astype(np.int64)
    i = np.arange(dstH, dtype=np.int64)[:, None]
    j = np.arange(dstW, dtype=np.int64)[None, :]
    r = i * yStep // 16 + 1
    c = j * xStep // 16

    def px(dr, dc):
        return Y[np.minimum(r + dr, height - 1), np.minimum(c + dc, stride - 1)]

    if filt == "box4":
        filtered = sum(px(dr, dc) for dr in range(-1, 3) for dc in range(4)) >> 4
    else:
        ring = sum(px(dr, 1 + dc) for dr in (-1, 0, 1) for dc in (-1, 0, 1))
        filtered = (ring - px(0, 1)) >> 3
    # The edge tests are 16-bit: below 15 rows or columns they never hold.
    edge = (i > ((dstH - 15) & 0xFFFF)) | (j > ((dstW - 15) & 0xFFFF))
    luma[:dstH] = np.where(edge, px(0, 1), filtered).astype(np.uint8)
    crow = np.minimum(np.arange(dstH // 2) * yStep // 16 + 1, height // 2 - 1)
    pair = np.minimum(np.arange(dstW // 2) * xStep // 16 + 1, stride // 2 - 1)
    for half in range(2):
        chroma[: dstH // 2, half : 2 * len(pair) : 2] = srcUV[crow[:, None], 2 * pair[None, :] + half]
    if pad:
        luma[dstH:aligned] = luma[dstH - 1]
        chroma[dstH // 2 : aligned // 2] = chroma[dstH // 2 - 1]
    return np.concatenate([luma.ravel(), chroma.ravel()])


def scale_cases(rng):
    """(name, srcW, srcH, dstW, dstH, crop, top, left, cropW, cropH)."""
    cases = [
        ("column1_x0_1", 1920, 1088, 1280, 720, 0, 0, 0, 0, 0),
        ("half_last_column", 640, 360, 320, 180, 0, 0, 0, 0, 0),
        ("double_last_column", 320, 180, 640, 360, 0, 0, 0, 0, 0),
        ("rows_720_to_960", 1280, 720, 1280, 960, 0, 0, 0, 0, 0),
        ("rows_720_to_960_cropped", 1920, 1080, 1280, 960, 1, 120, 320, 1280, 720),
        ("equal_wider_stride", 1280, 720, 640, 360, 1, 0, 0, 640, 360),
        ("crop_640x360_at_160_90", 1280, 720, 640, 360, 1, 90, 160, 640, 360),
        ("centre_rows_upscale", 640, 180, 320, 360, 0, 0, 0, 0, 0),
        ("crop_outside", 640, 360, 320, 180, 1, 300, 0, 320, 180),
        ("to_720x576", 1280, 720, 720, 576, 0, 0, 0, 0, 0),
    ]
    for n in range(24):
        srcW, srcH = 2 * int(rng.integers(8, 200)), 2 * int(rng.integers(8, 120))
        crop = n % 2
        if crop:
            cropW, cropH = 2 * int(rng.integers(4, srcW // 2 + 1)), 2 * int(rng.integers(4, srcH // 2 + 1))
            top, left = 2 * int(rng.integers(0, (srcH - cropH) // 2 + 1)), 2 * int(rng.integers(0, (srcW - cropW) // 2 + 1))
        else:
            top = left = cropW = cropH = 0
        dstW, dstH = int(rng.integers(3, 300)), int(rng.integers(3, 200))
        cases.append((f"random{n}", srcW, srcH, dstW, dstH, crop, top, left, cropW, cropH))
    return cases


def downscale_cases(rng):
    """(name, filter, srcW, srcH, dstW, dstH)."""
    cases = []
    for filt in ("box4", "ring8"):
        cases += [
            (f"{filt}_1080p_to_360p", filt, 1920, 1080, 640, 360),
            (f"{filt}_rows_mod16_4", filt, 640, 360, 320, 180),
            (f"{filt}_rows_mod16_12", filt, 640, 376, 320, 188),
            (f"{filt}_one_to_one", filt, 320, 180, 320, 180),
            (f"{filt}_double", filt, 160, 90, 320, 180),
            (f"{filt}_small", filt, 320, 180, 12, 10),
        ]
        for n in range(6):
            srcW, srcH = 16 * int(rng.integers(2, 40)), 2 * int(rng.integers(8, 200))
            dstW = int(rng.integers(4, srcW))
            dstH = 2 * int(rng.integers(2, srcH // 2))
            cases.append((f"{filt}_random{n}", filt, srcW, srcH, dstW, dstH))
    return cases


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    rng = np.random.default_rng(20261213)
    lines = []
    for name, srcW, srcH, dstW, dstH, crop, top, left, cropW, cropH in scale_cases(rng):
        src = rng.integers(0, 256, srcW * srcH + srcW * (srcH // 2), dtype=np.uint8)
        src.tofile(os.path.join(out, name + ".src"))
        offset = top * srcW + left
        for entry in ("scale", "vez"):
            dst = scale(entry, src, srcW, srcH, dstW, dstH, crop, offset, cropW, cropH)
            result = 0 if dst is not None else -1
            if dst is None:
                dst = np.full(dstW * dstH + dstW * (dstH // 2), CANARY, np.uint8)
            dst.tofile(os.path.join(out, f"{name}.{entry}.dst"))
            lines.append(f"{entry} {name} {srcW} {srcH} {dstW} {dstH} {crop} {offset} {cropW} {cropH} {result}")
    for name, filt, srcW, srcH, dstW, dstH in downscale_cases(rng):
        src = rng.integers(0, 256, srcW * srcH + srcW * (srcH // 2), dtype=np.uint8)
        src.tofile(os.path.join(out, name + ".src"))
        xStep, yStep = (srcW * 16 // dstW) & 0xFF, (srcH * 16 // dstH) & 0xFF
        pad = 1 if dstH % 16 else 0
        srcY = src[: srcW * srcH].reshape(srcH, srcW)
        srcUV = src[srcW * srcH :].reshape(srcH // 2, srcW)
        dst = downscale(filt, srcY, srcUV, srcW, srcH, dstW, dstH, xStep, yStep, pad)
        dst.tofile(os.path.join(out, f"{name}.{filt}.dst"))
        lines.append(f"{filt} {name} {srcW} {srcH} {dstW} {dstH} {xStep} {yStep} {pad} 0")
    with open(os.path.join(out, "cases.txt"), "w") as manifest:
        manifest.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
