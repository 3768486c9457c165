#!/usr/bin/env python3
"""Writes small valid TGA files of every image type, depth, origin and
storage that the reader accepts, as the fuzzer's starting corpus and the
truncation sweep's fixtures."""

import os
import struct
import sys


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


def seeds():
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


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "seeds")
    os.makedirs(out, exist_ok=True)
    for name, data in seeds():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
