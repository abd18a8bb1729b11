#!/usr/bin/env python3
"""Draws Fernquill's brand mark, a 256 x 256 PNG: a fern frond drawn as a
quill on a rounded square. Run once; the PNG is committed and embedded.

Usage: brand_mark.py out.png
"""
import math
import struct
import sys
import zlib

N = 256
SS = 3  # samples per axis for anti-aliasing


def rounded_square(x, y):
    r = 58.0
    cx, cy = min(max(x, r), N - r), min(max(y, r), N - r)
    return math.hypot(x - cx, y - cy) <= r


def lerp(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(len(a)))


def quill(x, y):
    """The frond: a curved spine with leaflets that shrink toward the tip."""
    # Spine: a quadratic curve from the nib (bottom left) to the tip (top right).
    p0, p1, p2 = (70.0, 200.0), (120.0, 120.0), (196.0, 58.0)
    best, bt = 1e9, 0.0
    for i in range(61):
        t = i / 60
        sx = (1 - t) ** 2 * p0[0] + 2 * (1 - t) * t * p1[0] + t * t * p2[0]
        sy = (1 - t) ** 2 * p0[1] + 2 * (1 - t) * t * p1[1] + t * t * p2[1]
        d = math.hypot(x - sx, y - sy)
        if d < best:
            best, bt = d, t
    if best <= 4.2 - 1.6 * bt:
        return True
    # Leaflets: ellipses along the spine, alternating sides.
    for i in range(1, 10):
        t = 0.12 + i * 0.085
        if t > 0.97:
            break
        sx = (1 - t) ** 2 * p0[0] + 2 * (1 - t) * t * p1[0] + t * t * p2[0]
        sy = (1 - t) ** 2 * p0[1] + 2 * (1 - t) * t * p1[1] + t * t * p2[1]
        dx = 2 * (1 - t) * (p1[0] - p0[0]) + 2 * t * (p2[0] - p1[0])
        dy = 2 * (1 - t) * (p1[1] - p0[1]) + 2 * t * (p2[1] - p1[1])
        ln = math.hypot(dx, dy)
        tx, ty = dx / ln, dy / ln
        for side in (-1, 1):
            nx, ny = -ty * side, tx * side
            length = 46 * (1 - t) + 10
            # Leaflets lean toward the tip.
            ax, ay = nx * 0.8 + tx * 0.6, ny * 0.8 + ty * 0.6
            al = math.hypot(ax, ay)
            ax, ay = ax / al, ay / al
            cx, cy = sx + ax * length / 2, sy + ay * length / 2
            u = (x - cx) * ax + (y - cy) * ay
            v = -(x - cx) * ay + (y - cy) * ax
            if (u / (length / 2)) ** 2 + (v / (6.5 * (1 - t) + 2.5)) ** 2 <= 1:
                return True
    return False


def pixel(x, y):
    inside = 0
    shape = 0
    for i in range(SS):
        for j in range(SS):
            sx, sy = x + (i + 0.5) / SS, y + (j + 0.5) / SS
            if rounded_square(sx, sy):
                inside += 1
                if quill(sx, sy):
                    shape += 1
    total = SS * SS
    if inside == 0:
        return (0, 0, 0, 0)
    t = (x + y) / (2 * N)
    bg = lerp((203, 166, 247), (116, 199, 236), t)  # mauve to sapphire
    fg = (24, 24, 37)
    a = shape / inside
    rgb = lerp(bg, fg, a)
    return (round(rgb[0]), round(rgb[1]), round(rgb[2]), round(255 * inside / total))


def main():
    rows = bytearray()
    for y in range(N):
        rows.append(0)
        for x in range(N):
            rows.extend(pixel(x, y))

    def chunk(kind, data):
        c = struct.pack(">I", len(data)) + kind + data
        return c + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", N, N, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 9))
    png += chunk(b"IEND", b"")
    with open(sys.argv[1], "wb") as f:
        f.write(png)


if __name__ == "__main__":
    main()
