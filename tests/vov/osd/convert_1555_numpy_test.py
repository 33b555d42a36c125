"""Every 1555 pixel against numpy: the dump's bytes must be blue, green, red and alpha of each
pixel, each 5-bit channel spread over 8 bits by replicating its top bits ((c * 33) >> 2), the
alpha bit as 0 or 255."""
import subprocess
import sys

import numpy as np


def expected_bytes():
    p = np.arange(65536, dtype=np.uint32)
    spread = lambda c: ((c & 0x1F) * 33) >> 2
    out = np.empty((65536, 4), dtype=np.uint8)
    out[:, 0] = spread(p)
    out[:, 1] = spread(p >> 5)
    out[:, 2] = spread(p >> 10)
    out[:, 3] = (p >> 15) * 255
    return out


def main():
    dump = subprocess.run([sys.argv[1]], check=True, capture_output=True).stdout
    got = np.frombuffer(dump, dtype=np.uint8)
    if got.size != 65536 * 4:
        print(f"dump has {got.size} bytes, not {65536 * 4}")
        return 1
    got = got.reshape(65536, 4)
    if sys.byteorder != "little":
        got = got[:, ::-1]
    want = expected_bytes()
    wrong = np.nonzero((got != want).any(axis=1))[0]
    for p in wrong[:10]:
        print(f"pixel 0x{p:04x}: {list(got[p])}, not {list(want[p])}")
    print(f"{len(wrong)} of 65536 pixels differ")
    return 1 if len(wrong) else 0


if __name__ == "__main__":
    sys.exit(main())
