#!/usr/bin/env python3
"""Draws the program's icon and writes it as a Windows .ico file.

Usage: make_icon.py OUT.ico

The bar's orange square (#F1592A, with the bar's darker band #B3421F along the bottom)
carrying a white chat bubble with three dots. Every size is drawn from the same shapes by
signed distances, so edges stay smooth at 16 pixels and sharp at 256. The output depends
only on this file: no fonts, no images, no timestamps; only + - * / and sqrt, so every
machine computes the same bytes.
"""

import math
import struct
import sys
import zlib

SIZES = (16, 24, 32, 48, 256)  # 256 is stored as PNG, the others as 32-bit bitmaps
ORANGE = (241, 89, 42)
DARK = (179, 66, 31)
WHITE = (255, 255, 255)


def rounded_box(x, y, cx, cy, hw, hh, r):
    """Signed distance (unit square) to a box of half sizes hw, hh with corner radius r."""
    qx = abs(x - cx) - hw + r
    qy = abs(y - cy) - hh + r
    outside = math.sqrt(max(qx, 0.0) ** 2 + max(qy, 0.0) ** 2)
    return outside + min(max(qx, qy), 0.0) - r


def circle(x, y, cx, cy, r):
    return math.sqrt((x - cx) ** 2 + (y - cy) ** 2) - r


def triangle(x, y, a, b, c):
    """Signed distance to a triangle (the bubble's tail)."""
    pts = (a, b, c)
    d = float("inf")
    sign = 1.0
    for i in range(3):
        (x0, y0), (x1, y1) = pts[i], pts[(i + 1) % 3]
        ex, ey = x1 - x0, y1 - y0
        wx, wy = x - x0, y - y0
        t = max(0.0, min(1.0, (wx * ex + wy * ey) / (ex * ex + ey * ey)))
        dx, dy = wx - ex * t, wy - ey * t
        d = min(d, dx * dx + dy * dy)
        # Winding test: inside when the point lies on the same side of every edge.
        c1 = y0 <= y
        c2 = y1 > y
        c3 = ex * wy > ey * wx
        if (c1 and c2 and c3) or (not c1 and not c2 and not c3):
            sign = -sign
    return sign * math.sqrt(d)


def coverage(distance, pixel):
    """Share of a pixel covered by a shape at this signed distance (in unit-square units)."""
    return max(0.0, min(1.0, 0.5 - distance / pixel))


def over(dst, colour, alpha):
    r, g, b, a = dst
    out_a = alpha + a * (1.0 - alpha)
    if out_a <= 0.0:
        return (0.0, 0.0, 0.0, 0.0)
    mix = [(colour[i] * alpha + (r, g, b)[i] * a * (1.0 - alpha)) / out_a for i in range(3)]
    return (mix[0], mix[1], mix[2], out_a)


def shade(x, y, pixel):
    """Colour and alpha (0..255 floats, 0..1) at the centre (x, y) of one pixel."""
    px = (0.0, 0.0, 0.0, 0.0)
    square = rounded_box(x, y, 0.5, 0.5, 0.47, 0.47, 0.19)
    px = over(px, ORANGE, coverage(square, pixel))
    band = max(square, 0.84 - y)
    px = over(px, DARK, coverage(band, pixel))
    bubble = min(rounded_box(x, y, 0.5, 0.44, 0.31, 0.22, 0.1),
                 triangle(x, y, (0.3, 0.58), (0.25, 0.79), (0.5, 0.6)))
    px = over(px, WHITE, coverage(bubble, pixel))
    dots = min(circle(x, y, cx, 0.44, 0.055) for cx in (0.33, 0.5, 0.67))
    px = over(px, ORANGE, coverage(max(dots, bubble), pixel))
    return px


def render(size):
    """Rows top to bottom of (b, g, r, a) bytes."""
    pixel = 1.0 / size
    rows = []
    for j in range(size):
        row = bytearray()
        for i in range(size):
            r, g, b, a = shade((i + 0.5) * pixel, (j + 0.5) * pixel, pixel)
            row += bytes((int(b + 0.5), int(g + 0.5), int(r + 0.5), int(a * 255 + 0.5)))
        rows.append(bytes(row))
    return rows


def bitmap_image(size, rows):
    """A 32-bit icon bitmap: header, colour rows bottom-up, then the AND mask."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = b"".join(reversed(rows))
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for i in range(size):
            if row[i * 4 + 3] == 0:
                bits[i // 8] |= 0x80 >> (i % 8)
        mask += bits
    return header + colour + bytes(mask)


def png_image(size, rows):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    raw = bytearray()
    for row in rows:
        raw.append(0)  # no filter
        for i in range(size):
            b, g, r, a = row[i * 4:i * 4 + 4]
            raw += bytes((r, g, b, a))
    ihdr = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) +
            chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def icon_file():
    images = []
    for size in SIZES:
        rows = render(size)
        images.append((size, png_image(size, rows) if size >= 256 else bitmap_image(size, rows)))
    out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for size, data in images:
        side = 0 if size >= 256 else size  # 0 stands for 256
        out += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    for _, data in images:
        out += data
    return bytes(out)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_icon.py OUT.ico")
    with open(sys.argv[1], "wb") as f:
        f.write(icon_file())


if __name__ == "__main__":
    main()
