"""Reads the bit writer's fixture (bit_writer_fixture) with python3-bitstring's own Exp-Golomb
and integer readers and checks every field, alignment and trailing bit."""
import subprocess
import sys

import bitstring


def main():
    data = subprocess.run([sys.argv[1]], check=True, stdout=subprocess.PIPE).stdout
    s = bitstring.ConstBitStream(bytes=data)
    # Access-unit delimiter of a P picture: primary_pic_type 1, the stop bit, zeros.
    assert s.read("uint:3") == 1
    assert s.read("bin:5") == "10000"
    assert s.readlist("uint:3, uint:17, uint:32") == [5, 0x1ABCD, 0xDEADBEEF]
    for value in [0, 1, 2, 7, 254, 65535, 0x7FFFFFFF, 0xFFFFFFFE]:
        got = s.read("ue")
        assert got == value, (got, value)
    while s.pos % 8:
        assert s.read("uint:1") == 1
    for value in [0, 1, -1, 100, -100, 2**31 - 1, -(2**31) + 1]:
        got = s.read("se")
        assert got == value, (got, value)
    while s.pos % 8:
        assert s.read("uint:1") == 0
    # SEI RBSP: payload type 5, size 17, the UUID, the data byte, the trailing bits.
    assert s.readlist("uint:8, uint:8") == [5, 17]
    assert [s.read("uint:8") for _ in range(16)] == list(range(16))
    assert s.read("uint:8") == 0x2A
    assert s.read("uint:8") == 0x80
    assert s.pos == s.len
    print("bitstring read %d bytes" % len(data))


if __name__ == "__main__":
    main()
