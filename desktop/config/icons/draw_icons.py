#!/usr/bin/env python3
"""Draws the program's icon: a white speech bubble with a keyhole on a rounded square that shades
from indigo to teal. Writes 32x32.png, 64x64.png, 128x128.png, 256x256.png and icon.ico (the four
images as PNG entries) beside this script. Standard library only; run it again after a change:

    python3 desktop/config/icons/draw_icons.py
"""
import math
import os
import struct
import zlib

SIZES = (32, 64, 128, 256)
SUBSAMPLES = 4  # per side: 16 samples per pixel for smooth edges

TOP_LEFT = (0x3B, 0x2F, 0x8F)  # indigo
BOTTOM_RIGHT = (0x12, 0x9E, 0x94)  # teal
WHITE = (0xFF, 0xFF, 0xFF)


def in_rounded_rect(x, y, left, top, right, bottom, radius):
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return left <= x <= right and top <= y <= bottom and (x - cx) ** 2 + (y - cy) ** 2 <= radius**2


def in_triangle(x, y, a, b, c):
    def side(p, q):
        return (q[0] - p[0]) * (y - p[1]) - (q[1] - p[1]) * (x - p[0])

    s1, s2, s3 = side(a, b), side(b, c), side(c, a)
    return (s1 >= 0 and s2 >= 0 and s3 >= 0) or (s1 <= 0 and s2 <= 0 and s3 <= 0)


def in_background(x, y):
    return in_rounded_rect(x, y, 0.03, 0.03, 0.97, 0.97, 0.22)


def in_bubble(x, y):
    return in_rounded_rect(x, y, 0.18, 0.2, 0.82, 0.68, 0.15) or in_triangle(
        x, y, (0.28, 0.62), (0.48, 0.62), (0.24, 0.84))


def in_keyhole(x, y):
    if (x - 0.5) ** 2 + (y - 0.39) ** 2 <= 0.078**2:
        return True
    # A stem that widens downwards.
    if 0.41 <= y <= 0.57:
        half = 0.028 + (y - 0.41) * 0.16
        return abs(x - 0.5) <= half
    return False


def background_colour(x, y):
    t = min(max((x + y) / 2, 0.0), 1.0)
    return tuple(a + (b - a) * t for a, b in zip(TOP_LEFT, BOTTOM_RIGHT))


def sample(x, y):
    """The colour and coverage of one sample point."""
    if not in_background(x, y):
        return None
    if in_bubble(x, y) and not in_keyhole(x, y):
        return WHITE
    return background_colour(x, y)


def render(size):
    rows = []
    step = 1.0 / (size * SUBSAMPLES)
    for py in range(size):
        row = bytearray([0])  # PNG filter type 0
        for px in range(size):
            r = g = b = 0.0
            covered = 0
            for sy in range(SUBSAMPLES):
                for sx in range(SUBSAMPLES):
                    colour = sample((px * SUBSAMPLES + sx + 0.5) * step,
                                    (py * SUBSAMPLES + sy + 0.5) * step)
                    if colour is not None:
                        r, g, b = r + colour[0], g + colour[1], b + colour[2]
                        covered += 1
            if covered:
                row += bytes((round(r / covered), round(g / covered), round(b / covered),
                              round(255 * covered / SUBSAMPLES**2)))
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return b"".join(rows)


def png(size, raw):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) +
            chunk(b"IEND", b""))


def ico(images):
    """An icon file whose entries are PNG images (sizes of 256 are written as 0)."""
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    body = b""
    for size, data in images:
        side = 0 if size >= 256 else size
        directory += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
        body += data
    return directory + body


def main():
    folder = os.path.dirname(os.path.abspath(__file__))
    images = []
    for size in SIZES:
        data = png(size, render(size))
        images.append((size, data))
        with open(os.path.join(folder, f"{size}x{size}.png"), "wb") as out:
            out.write(data)
    with open(os.path.join(folder, "icon.ico"), "wb") as out:
        out.write(ico(images))


if __name__ == "__main__":
    main()
