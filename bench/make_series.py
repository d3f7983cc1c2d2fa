#!/usr/bin/env python3
"""Writes a series of small pictures, as a user of rowprofile measures them by the thousand:
COUNT 24-bit 64 x 200 BMP files of random pixels (16 different ones, repeated) named
p0000.bmp, p0001.bmp, ... in DIR. Usage: bench/make_series.py DIR [COUNT]"""
import os
import random
import struct
import sys


def picture(seed):
    rng = random.Random(seed)
    rows = bytes(rng.randrange(256) for _ in range(192 * 200))
    return (struct.pack('<2sIHHI', b'BM', 54 + len(rows), 0, 0, 54) +
            struct.pack('<IiiHHIIiiII', 40, 64, 200, 1, 24, 0, len(rows), 2835, 2835, 0, 0) +
            rows)


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    folder, count = sys.argv[1], int(sys.argv[2]) if len(sys.argv) == 3 else 5000
    os.makedirs(folder, exist_ok=True)
    pictures = [picture(seed) for seed in range(16)]
    for i in range(count):
        with open(os.path.join(folder, 'p%04d.bmp' % i), 'wb') as f:
            f.write(pictures[i % 16])


main()
