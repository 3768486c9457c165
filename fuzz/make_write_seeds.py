#!/usr/bin/env python3
"""Writes the writer fuzz target's starting corpus: pictures described in its
input language (see tga_write_fuzz.cpp), sized around the 128-pixel packet
limit, with runs, pairs and alternating pixels."""

import os
import random
import sys


def size(width, height):
    """The three size bytes for a width of 1 to 512 and a height of 0 to 511."""
    w = width - 1
    return bytes([w & 0xFF, (w >> 8) & 1 | (height >> 8 & 1) << 1, height & 0xFF])


def new(blue, green, red, alpha):
    return bytes([0x00, blue, green, red, alpha])


def repeat(count):
    """The previous pixel `count` (1 to 128) more times."""
    return bytes([0x80 + count - 1])


def back(places):
    """Again the pixel `places` (1 to 64) back."""
    return bytes([0x40 + places - 1])


def mixed(rng, pixels):
    out = bytearray()
    made = 0
    while made < pixels:
        choice = rng.randrange(6)
        if choice == 0 and made:
            n = rng.choice([1, 2, 3, 126, 127, 128])
            out += repeat(n)
            made += n
        elif choice == 1 and made > 1:
            out += back(rng.randrange(1, min(made, 64) + 1))
            made += 1
        else:
            out += new(*(rng.randrange(256) for _ in range(4)))
            made += 1
    return bytes(out)


def seeds():
    rng = random.Random(4)
    yield "one_pixel", size(1, 1) + new(3, 2, 1, 4)
    yield "empty_height", size(5, 0) + new(1, 1, 1, 1)
    yield "triple_3x2", size(3, 2) + new(9, 8, 7, 6) + repeat(2) + new(1, 2, 3, 4) + repeat(1)
    yield "run_128", size(128, 1) + new(5, 5, 5, 5) + repeat(127)
    yield "run_129_rows", size(129, 2) + new(5, 6, 7, 8) + repeat(128) + repeat(128)
    yield "alternating", size(127, 2) + new(1, 0, 0, 255) + new(2, 0, 0, 255) + back(2) * 252
    yield "pairs", size(64, 3) + b"".join(new(k, k, k, k) + repeat(1) for k in range(96))
    for width, height in [(127, 2), (129, 3), (255, 2), (257, 2), (300, 4)]:
        yield f"mixed_{width}x{height}", size(width, height) + mixed(rng, width * height)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__),
                                                             "write_seeds")
    os.makedirs(out, exist_ok=True)
    for name, data in seeds():
        with open(os.path.join(out, name + ".bin"), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
