#!/usr/bin/python3
"""Writes what a private X server shows as a PNG file.

    tools/xvfb_screenshot.py FRAMEBUFFER OUT.png

FRAMEBUFFER is the screen file of an Xvfb started with -fbdir (for example
DIR/Xvfb_screen0): an XWD image that the server keeps current. Reading it
needs no connection to the server and no X client, so it works whatever
the programs on the display are doing. Only the 24/32-bit true-colour
screens that Xvfb makes with -screen 0 WxHx24 are read.
"""

import struct
import sys
import zlib


def read_xwd(path):
    with open(path, "rb") as f:
        data = f.read()
    fields = struct.unpack(">25I", data[:100])
    (header_size, _version, pixmap_format, depth, width, height, _xoffset,
     byte_order, _unit, _bit_order, _pad, bits_per_pixel, bytes_per_line,
     visual_class, red_mask, green_mask, blue_mask, _bits_per_rgb,
     _entries, ncolors) = fields[:20]
    if pixmap_format != 2 or bits_per_pixel != 32 or depth not in (24, 32) or visual_class != 4:
        raise ValueError("not a 24-bit true-colour screen (depth %d, %d bits a pixel)"
                         % (depth, bits_per_pixel))
    start = header_size + ncolors * 12
    order = "<" if byte_order == 0 else ">"
    shifts = [(mask & -mask).bit_length() - 1 for mask in (red_mask, green_mask, blue_mask)]
    rows = []
    for y in range(height):
        line = data[start + y * bytes_per_line: start + y * bytes_per_line + width * 4]
        pixels = struct.unpack(order + "%dI" % width, line)
        row = bytearray(b"\0")  # PNG filter: none
        for p in pixels:
            row += bytes(((p & red_mask) >> shifts[0], (p & green_mask) >> shifts[1],
                          (p & blue_mask) >> shifts[2]))
        rows.append(bytes(row))
    return width, height, b"".join(rows)


def write_png(path, width, height, raw):
    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body
                + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))
    png = (b"\x89PNG\r\n\x1a\n"
           + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
           + chunk(b"IDAT", zlib.compress(raw, 6))
           + chunk(b"IEND", b""))
    with open(path, "wb") as f:
        f.write(png)


def main():
    if len(sys.argv) != 3 or sys.argv[1] in ("-h", "--help"):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    try:
        write_png(sys.argv[2], *read_xwd(sys.argv[1]))
    except (OSError, ValueError, struct.error) as e:
        print("xvfb_screenshot: %s: %s" % (sys.argv[1], e), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
