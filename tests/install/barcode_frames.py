"""Reads the frame number the simulated sensor draws as a barcode into its top rows from each
picture of a raw 8-bit luma file (WIDTH x HEIGHT bytes a picture, scaled from the sensor's 1080
rows), and checks that the numbers rise without repeat. The band of 16 blocks across the picture
holds the bits, the band below it their complements (platform/sim/sim_sensor.h).

Usage: barcode_frames.py LUMA WIDTH HEIGHT
"""
import sys

import numpy as np

SENSOR_HEIGHT = 1080
BAND_ROWS = 64
BITS = 16


def frame_number(picture):
    height, width = picture.shape
    band = BAND_ROWS // 2 * height // SENSOR_HEIGHT
    complement = BAND_ROWS * 3 // 2 * height // SENSOR_HEIGHT
    block = width // BITS
    value = 0
    for bit in range(BITS):
        x = bit * block + block // 2
        one = picture[band, x] > 128
        if one == (picture[complement, x] > 128):
            return None
        value = value << 1 | int(one)
    return value


def main():
    width, height = int(sys.argv[2]), int(sys.argv[3])
    luma = np.fromfile(sys.argv[1], dtype=np.uint8)
    pictures = luma.reshape(-1, height, width)
    numbers = [frame_number(p) for p in pictures]
    print("frame numbers:", " ".join(str(n) for n in numbers))
    if not numbers or None in numbers:
        print("a picture carries no barcode")
        return 1
    if any(b <= a for a, b in zip(numbers, numbers[1:])):
        print("the frame numbers do not rise without repeat")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
