"""Every 1555 pixel against two independent conversions of the dump's bytes (blue, green, red and
alpha of each pixel): numpy, spreading each 5-bit channel over 8 bits by replicating its top bits
((c * 33) >> 2) and the alpha bit to 0 or 255, and ffmpeg's rgb555le to bgra conversion, which has
no alpha bit, for the colour bytes.

Usage: convert_1555_test.py DUMP_PROGRAM FFMPEG"""
import subprocess
import sys

import numpy as np

PIXELS = np.arange(65536, dtype=np.uint16)


def numpy_bytes():
    p = PIXELS.astype(np.uint32)
    spread = lambda c: ((c & 0x1F) * 33) >> 2
    out = np.empty((65536, 4), dtype=np.uint8)
    out[:, 0] = spread(p)
    out[:, 1] = spread(p >> 5)
    out[:, 2] = spread(p >> 10)
    out[:, 3] = (p >> 15) * 255
    return out


def ffmpeg_colour_bytes(ffmpeg):
    command = [ffmpeg, "-v", "error", "-f", "rawvideo", "-pix_fmt", "rgb555le", "-s", "256x256",
               "-i", "-", "-f", "rawvideo", "-pix_fmt", "bgra", "-"]
    converted = subprocess.run(command, input=PIXELS.astype("<u2").tobytes(), check=True,
                               capture_output=True).stdout
    return np.frombuffer(converted, dtype=np.uint8).reshape(65536, 4)[:, :3]


def count_differences(name, got, want):
    wrong = np.nonzero((got != want).any(axis=1))[0]
    for p in wrong[:10]:
        print(f"{name}: pixel 0x{p:04x}: {list(got[p])}, not {list(want[p])}")
    print(f"{name}: {len(wrong)} of 65536 pixels differ")
    return len(wrong)


def main():
    dump = subprocess.run([sys.argv[1]], check=True, capture_output=True).stdout
    got = np.frombuffer(dump, dtype=np.uint8)
    if got.size != 65536 * 4:
        print(f"dump has {got.size} bytes, not {65536 * 4}")
        return 1
    got = got.reshape(65536, 4)
    if sys.byteorder != "little":
        got = got[:, ::-1]
    wrong = count_differences("numpy", got, numpy_bytes())
    wrong += count_differences("ffmpeg", got[:, :3], ffmpeg_colour_bytes(sys.argv[2]))
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
