#!/usr/bin/env python3
"""Draws editor/assets/images/talvo-write-icon.png, the 256 x 256 RGBA application icon
(a blue rounded tile with a white page and text lines), with zlib and struct only.
Deterministic: running it again writes the same bytes; it never downloads anything."""
import os
import struct
import zlib

W = H = 256
OUT = os.path.join(os.path.dirname(__file__), '..', 'editor', 'assets', 'images', 'talvo-write-icon.png')


def inside_round(x, y, x0, y0, x1, y1, r):
    if x < x0 or x >= x1 or y < y0 or y >= y1:
        return False
    cx = min(max(x, x0 + r), x1 - 1 - r)
    cy = min(max(y, y0 + r), y1 - 1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def pixel(x, y):
    if not inside_round(x, y, 8, 8, 248, 248, 48):
        return (0, 0, 0, 0)
    t = y / H
    px = (int(37 + 20 * t), int(99 - 30 * t), int(235 - 20 * t), 255)
    if inside_round(x, y, 64, 40, 192, 216, 10):
        px = (255, 255, 255, 255)
        for ly, lx1 in ((80, 168), (104, 168), (128, 150), (152, 168), (176, 130)):
            if ly <= y < ly + 8 and 88 <= x < lx1:
                px = (37, 99, 235, 255)
    return px


def chunk(kind, data):
    body = kind + data
    return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body) & 0xffffffff)


def main():
    raw = b''.join(b'\x00' + b''.join(bytes(pixel(x, y)) for x in range(W)) for y in range(H))
    png = (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', W, H, 8, 6, 0, 0, 0))
           + chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))
    with open(OUT, 'wb') as f:
        f.write(png)


if __name__ == '__main__':
    main()
