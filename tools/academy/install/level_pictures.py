#!/usr/bin/python3
"""Draws the level pictures of the install folder.

  level_pictures.py OUTDIR NAME [NAME ...]

Writes OUTDIR/level_NAME.bmp for every NAME: a 96 x 96 badge, 24-bit BMP,
in a colour of its own, with the name in large digits when it is a number
and a star otherwise. Only the standard library is used.
"""

import math
import os
import struct
import sys
import zlib

SIZE = 96

# 5 x 7 digits, one string per row, "#" = ink.
DIGITS = {
    "0": [".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."],
    "1": ["..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."],
    "2": [".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"],
    "3": ["####.", "....#", "....#", ".###.", "....#", "....#", "####."],
    "4": ["...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."],
    "5": ["#####", "#....", "####.", "....#", "....#", "#...#", ".###."],
    "6": ["..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."],
    "7": ["#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."],
    "8": [".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."],
    "9": [".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."],
}

PALETTE = [
    (231, 76, 60), (230, 126, 34), (241, 196, 15), (46, 204, 113),
    (26, 188, 156), (52, 152, 219), (155, 89, 182), (52, 73, 94),
    (211, 84, 0), (39, 174, 96), (192, 57, 43),
]


def colour_of(name):
    if name.isdigit():
        return PALETTE[int(name) % len(PALETTE)]
    return PALETTE[zlib.crc32(name.encode("utf-8")) % len(PALETTE)]


def draw(name):
    bg = (250, 247, 240)
    fg = colour_of(name)
    px = [[bg] * SIZE for _ in range(SIZE)]
    c = (SIZE - 1) / 2.0
    # Badge: a filled circle with a darker ring.
    ring = tuple(max(0, v - 60) for v in fg)
    for y in range(SIZE):
        for x in range(SIZE):
            d = math.hypot(x - c, y - c)
            if d <= 44:
                px[y][x] = ring if d > 40 else fg
    white = (255, 255, 255)
    if name.isdigit() and len(name) <= 3:
        scale = 6 if len(name) == 1 else (4 if len(name) == 2 else 3)
        width = len(name) * 5 * scale + (len(name) - 1) * scale
        x0 = int(c - width / 2 + 0.5)
        y0 = int(c - 7 * scale / 2 + 0.5)
        for i, ch in enumerate(name):
            for gy, row in enumerate(DIGITS[ch]):
                for gx, cell in enumerate(row):
                    if cell != "#":
                        continue
                    for dy in range(scale):
                        for dx in range(scale):
                            px[y0 + gy * scale + dy][x0 + i * 6 * scale + gx * scale + dx] = white
    else:
        # Five-pointed star.
        pts = []
        for k in range(10):
            r = 34 if k % 2 == 0 else 14
            a = -math.pi / 2 + k * math.pi / 5
            pts.append((c + r * math.cos(a), c + r * math.sin(a)))
        for y in range(SIZE):
            for x in range(SIZE):
                if inside(pts, x, y):
                    px[y][x] = white
    return px


def inside(poly, x, y):
    hit = False
    j = len(poly) - 1
    for i in range(len(poly)):
        xi, yi = poly[i]
        xj, yj = poly[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            hit = not hit
        j = i
    return hit


def bmp(px):
    h = len(px)
    w = len(px[0])
    stride = (w * 3 + 3) & ~3
    data = bytearray()
    for row in reversed(px):  # bottom-up
        line = bytearray()
        for r, g, b in row:
            line += bytes((b, g, r))
        data += line + bytes(stride - len(line))
    header = b"BM" + struct.pack("<IHHI", 14 + 40 + len(data), 0, 0, 14 + 40)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    return header + info + bytes(data)


def safe(name):
    return bool(name) and "/" not in name and "\\" not in name and ".." not in name


def main(argv):
    if len(argv) < 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    out = argv[0]
    os.makedirs(out, exist_ok=True)
    for name in argv[1:]:
        if not safe(name):
            print("level_pictures: skipped %r" % name, file=sys.stderr)
            continue
        with open(os.path.join(out, "level_%s.bmp" % name), "wb") as f:
            f.write(bmp(draw(name)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
