#!/usr/bin/env python3
"""Seed PNGs for fuzz_image_decoder: one small, valid file (correct chunk CRCs) for every colour type,
bit depth and interlace method the decoder reads, so mutations start past the CRC checks and reach
the row filters, palette and transparency expansion and the Adam7 passes. Run once; the fuzz target
reads the committed files:

    python3 fuzz/media/make_png_seeds.py fuzz/media/seeds
"""
import os
import struct
import sys
import zlib

# colour type -> (name, bit depths, samples per pixel)
COLOUR_TYPES = {
    0: ("gray", (1, 2, 4, 8, 16), 1),
    2: ("rgb", (8, 16), 3),
    3: ("palette", (1, 2, 4, 8), 1),
    4: ("gray-alpha", (8, 16), 2),
    6: ("rgba", (8, 16), 4),
}
WIDTH, HEIGHT = 9, 9  # wider and taller than 8, so every Adam7 pass holds pixels


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def sample(x, y, c, depth):
    return (x * 7 + y * 13 + c * 5) % (1 << depth)


def pack_row(values, depth):
    if depth == 16:
        return b"".join(struct.pack(">H", v) for v in values)
    if depth == 8:
        return bytes(values)
    out, acc, bits = bytearray(), 0, 0
    for v in values:
        acc = (acc << depth) | v
        bits += depth
        if bits == 8:
            out.append(acc)
            acc, bits = 0, 0
    if bits:
        out.append(acc << (8 - bits))
    return bytes(out)


def filtered(rows, bpp):
    # Each row takes another filter type (None, Sub, Up, Average, Paeth) so all five are exercised.
    out, prev = bytearray(), bytes(len(rows[0]))
    for i, row in enumerate(rows):
        kind = i % 5
        line = bytearray()
        for j, value in enumerate(row):
            a = row[j - bpp] if j >= bpp else 0
            b = prev[j]
            c = prev[j - bpp] if j >= bpp else 0
            if kind == 0:
                pred = 0
            elif kind == 1:
                pred = a
            elif kind == 2:
                pred = b
            elif kind == 3:
                pred = (a + b) // 2
            else:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
            line.append((value - pred) & 0xFF)
        out.append(kind)
        out += line
        prev = row
    return bytes(out)


ADAM7 = ((0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2))


def image_data(colour, depth, channels, interlace):
    bpp = max(1, channels * depth // 8)

    def rows_of(xs, ys):
        return [pack_row([sample(x, y, c, depth) for x in xs for c in range(channels)], depth) for y in ys]

    if not interlace:
        return filtered(rows_of(range(WIDTH), range(HEIGHT)), bpp)
    out = b""
    for x0, y0, dx, dy in ADAM7:
        xs, ys = range(x0, WIDTH, dx), range(y0, HEIGHT, dy)
        if len(xs) and len(ys):
            out += filtered(rows_of(xs, ys), bpp)
    return out


def png(colour, depth, channels, interlace, transparency):
    out = b"\x89PNG\r\n\x1a\n"
    out += chunk(b"IHDR", struct.pack(">IIBBBBB", WIDTH, HEIGHT, depth, colour, 0, 0, interlace))
    if colour == 3:
        entries = 1 << depth
        out += chunk(b"PLTE", bytes((i * 37 + k * 91) % 256 for i in range(entries) for k in range(3)))
        if transparency:
            out += chunk(b"tRNS", bytes((i * 53) % 256 for i in range(min(entries, 3))))
    elif transparency and colour == 0:
        out += chunk(b"tRNS", struct.pack(">H", sample(1, 0, 0, depth)))
    elif transparency and colour == 2:
        out += chunk(b"tRNS", struct.pack(">HHH", *(sample(1, 0, c, depth) for c in range(3))))
    out += chunk(b"IDAT", zlib.compress(image_data(colour, depth, channels, interlace), 9))
    out += chunk(b"IEND", b"")
    return out


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "seeds")
    for colour, (name, depths, channels) in COLOUR_TYPES.items():
        for depth in depths:
            for interlace in (0, 1):
                variants = [False] + ([True] if colour in (0, 2, 3) else [])
                for transparency in variants:
                    file = f"png-{name}-{depth}{'-adam7' if interlace else ''}{'-trns' if transparency else ''}.png"
                    with open(os.path.join(folder, file), "wb") as f:
                        f.write(png(colour, depth, channels, interlace, transparency))


if __name__ == "__main__":
    main()
