"""Every 24-bit colour against numpy: Y, U and V of each packed word lie within 1 of BT.601's
real coefficients without the luma offset (Y in 0..219, chroma centred on 128), and the two
colours of the drawing rules are exact: white gives (219, 128, 128), black (0, 128, 128)."""
import subprocess
import sys

import numpy as np


def main():
    dump = subprocess.run([sys.argv[1]], check=True, capture_output=True).stdout
    words = np.frombuffer(dump, dtype="<u4")
    if words.size != 1 << 24:
        print(f"dump has {words.size} words, not {1 << 24}")
        return 1
    c = np.arange(1 << 24, dtype=np.uint32)
    r = ((c >> 16) & 255).astype(np.float64)
    g = ((c >> 8) & 255).astype(np.float64)
    b = (c & 255).astype(np.float64)
    want = {
        "Y": (65.738 * r + 129.057 * g + 25.064 * b) / 256,
        "U": 128 + (-37.945 * r - 74.494 * g + 112.439 * b) / 256,
        "V": 128 + (112.439 * r - 94.154 * g - 18.285 * b) / 256,
    }
    got = {
        "Y": ((words >> 16) & 255).astype(np.float64),
        "U": ((words >> 8) & 255).astype(np.float64),
        "V": (words & 255).astype(np.float64),
    }
    failed = False
    for name in "YUV":
        wrong = np.nonzero(np.abs(got[name] - want[name]) > 1)[0]
        for i in wrong[:5]:
            print(f"colour 0x{i:06x}: {name} {got[name][i]:.0f}, real {want[name][i]:.3f}")
        print(f"{name}: {len(wrong)} colours beyond 1")
        failed |= len(wrong) > 0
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
