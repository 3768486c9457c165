#!/usr/bin/env python3
"""Writes the fuzz targets' starting corpora.

  fuzz/make_seeds.py [read|write] [DIR]

read (the default): small valid TGA files of every image type, depth, origin
and storage that the reader accepts, into fuzz/seeds, the reader's corpus and
the truncation sweep's fixtures. write: pictures described in the writer
target's input language (see tga_write_fuzz.cpp), sized around the 128-pixel
packet limit, with runs, pairs and alternating pixels, into fuzz/write_seeds.
"""

import os
import random
import struct
import sys


# ---------------------------------------------------------------- reader

def header(image_type, width, height, depth, descriptor, cmap_type=0, cmap_first=0,
           cmap_length=0, cmap_size=0, id_length=0):
    return struct.pack("<BBBHHBHHHHBB", id_length, cmap_type, image_type, cmap_first,
                       cmap_length, cmap_size, 0, 0, width, height, depth, descriptor)


def pixel_bytes(value, size):
    return value.to_bytes(8, "little")[:size]


def rle(values, size):
    """Run packets for repeats of three or more, raw packets between."""
    out = bytearray()
    i = 0
    literals = []

    def flush():
        while literals:
            chunk = literals[:128]
            del literals[:128]
            out.append(len(chunk) - 1)
            for v in chunk:
                out.extend(pixel_bytes(v, size))

    while i < len(values):
        j = i
        while j < len(values) and values[j] == values[i] and j - i < 128:
            j += 1
        if j - i >= 3:
            flush()
            out.append(0x80 + j - i - 1)
            out += pixel_bytes(values[i], size)
        else:
            literals.extend(values[i:j])
        i = j
    flush()
    return bytes(out)


def image(image_type, depth, descriptor, width=3, height=2, cmap=None, id_text=b""):
    size = (depth + 7) // 8
    count = width * height
    if image_type & 7 == 1:
        first, entry_size, entries = cmap
        values = [first + (k % len(entries)) for k in range(count)]
        values[1:4] = [values[0]] * min(3, count - 1)
        cmap_bytes = b"".join(pixel_bytes(e, (entry_size + 7) // 8) for e in entries)
        head = header(image_type, width, height, depth, descriptor, 1, first, len(entries),
                      entry_size, len(id_text))
    else:
        values = [(0x9E3779B1 * (k + 1)) & ((1 << (8 * size)) - 1) for k in range(count)]
        values[2:5] = [values[1]] * min(3, max(0, count - 2))
        cmap_bytes = b""
        head = header(image_type, width, height, depth, descriptor, id_length=len(id_text))
    if image_type & 8:
        data = rle(values, size)
    else:
        data = b"".join(pixel_bytes(v, size) for v in values)
    return head + id_text + cmap_bytes + data


def read_seeds():
    yield "true24_bottom.tga", image(2, 24, 0x00)
    yield "true24_top.tga", image(2, 24, 0x20)
    yield "true24_top_rtl.tga", image(2, 24, 0x30)
    yield "true24_bottom_rtl.tga", image(2, 24, 0x10)
    yield "true32_alpha8.tga", image(2, 32, 0x08)
    yield "true16_alpha1.tga", image(2, 16, 0x01)
    yield "true8.tga", image(2, 8, 0x00)
    yield "true24_id.tga", image(2, 24, 0x20, id_text=b"seed")
    yield "rle24_bottom.tga", image(10, 24, 0x00, width=5, height=3)
    yield "rle32_top.tga", image(10, 32, 0x28, width=5, height=3)
    yield "rle16_rtl.tga", image(10, 16, 0x30)
    for depth in (8, 16, 24, 32):
        yield f"grey{depth}.tga", image(3, depth, 0x20)
        yield f"rle_grey{depth}.tga", image(11, depth, 0x00, width=4, height=3)
    entries = {15: [0x7FFF, 0x001F, 0x03E0], 16: [0xFFFF, 0x8443, 0x7C00],
               24: [0x010203, 0x040506, 0xFFFFFF], 32: [0x01020304, 0xFF00FF80, 0x0]}
    for entry_size, values in entries.items():
        yield f"cmap8_e{entry_size}.tga", image(1, 8, 0x20, cmap=(5, entry_size, values))
        yield f"rle_cmap8_e{entry_size}.tga", image(9, 8, 0x00, width=5, height=2,
                                                   cmap=(5, entry_size, values))
    yield "cmap16_e24.tga", image(1, 16, 0x00, cmap=(300, 24, entries[24]))
    yield "cmap24_e32.tga", image(1, 24, 0x10, cmap=(0, 32, entries[32]))
    yield "cmap32_e24.tga", image(9, 32, 0x20, cmap=(1, 24, entries[24]))


# ---------------------------------------------------------------- writer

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


def write_seeds():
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
    args = sys.argv[1:]
    mode = "read"
    if args and args[0] in ("read", "write"):
        mode = args.pop(0)
    if len(args) > 1:
        sys.exit("usage: make_seeds.py [read|write] [DIR]")
    if mode == "read":
        folder, seeds, suffix = "seeds", read_seeds, ""
    else:
        folder, seeds, suffix = "write_seeds", write_seeds, ".bin"
    out = args[0] if args else os.path.join(os.path.dirname(__file__), folder)
    os.makedirs(out, exist_ok=True)
    for name, data in seeds():
        with open(os.path.join(out, name + suffix), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
