"""Every 24-bit colour against numpy: Y, U and V of each packed word lie within 1 of BT.601's
real coefficients without the luma offset (Y in 0..219, chroma centred on 128), and the two
colours of the drawing rules are exact: white gives (219, 128, 128), black (0, 128, 128)."""
import subprocess
import sys

import numpy as np


BLOCK = 1 << 20
SHIFTS = {"Y": 16, "U": 8, "V": 0}


def real_yuv(c):
    """BT.601's real Y, U and V of the colours C, without the luma offset."""
    r = ((c >> 16) & 255).astype(np.float64)
    g = ((c >> 8) & 255).astype(np.float64)
    b = (c & 255).astype(np.float64)
    return {
        "Y": (65.738 * r + 129.057 * g + 25.064 * b) / 256,
        "U": 128 + (-37.945 * r - 74.494 * g + 112.439 * b) / 256,
        "V": 128 + (112.439 * r - 94.154 * g - 18.285 * b) / 256,
    }


def block_beyond_one(words, start):
    """The colours from START on, one per word of WORDS, whose Y, U or V is more than 1 off."""
    want = real_yuv(np.arange(start, start + words.size, dtype=np.uint32))
    beyond = {}
    for name in "YUV":
        got = ((words >> SHIFTS[name]) & 255).astype(np.float64)
        beyond[name] = start + np.nonzero(np.abs(got - want[name]) > 1)[0]
    return beyond


def examples(words, colours, name):
    """Each of COLOURS with its NAME component as drawn and as BT.601 has it."""
    want = real_yuv(colours.astype(np.uint32))[name]
    return [(int(i), float((words[i] >> SHIFTS[name]) & 255), float(real))
            for i, real in zip(colours, want)]


def main():
    dump = subprocess.run([sys.argv[1]], check=True, capture_output=True).stdout
    words = np.frombuffer(dump, dtype="<u4")
    if words.size != 1 << 24:
        print(f"dump has {words.size} words, not {1 << 24}")
        return 1
    # A block of colours at a time: arrays of every colour at once cost more in page faults than
    # the arithmetic itself.
    wrong = {name: [] for name in "YUV"}
    for start in range(0, 1 << 24, BLOCK):
        for name, colours in block_beyond_one(words[start : start + BLOCK], start).items():
            wrong[name].append(colours)
    failed = False
    for name in "YUV":
        colours = np.concatenate(wrong[name])
        for i, got, real in examples(words, colours[:5], name):
            print(f"colour 0x{i:06x}: {name} {got:.0f}, real {real:.3f}")
        print(f"{name}: {len(colours)} colours beyond 1")
        failed |= len(colours) > 0
    for colour, yuv in ((0xFFFFFF, 0xDB8080), (0x000000, 0x008080)):
        if words[colour] & 0xFFFFFF != yuv:
            print(f"colour 0x{colour:06x} gives 0x{words[colour]:08x}, not 0x{yuv:06x}")
            failed = True
    if np.any(words >> 24):
        print("an alpha byte is set for a colour without alpha")
        failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
