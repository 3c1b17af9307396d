#!/usr/bin/env python3
"""Draws tarnwick.png (128 x 128, RGBA): a dark rounded tile with a device board and an upward
arrow. Standard library only, so the committed icon can be rebuilt anywhere:
    python3 res/icons/make_icon.py res/icons/tarnwick.png
"""
import struct
import sys
import zlib

SIZE = 128


def inside_rounded(x, y, left, top, right, bottom, radius):
    if not (left <= x < right and top <= y < bottom):
        return False
    cx = min(max(x, left + radius), right - 1 - radius)
    cy = min(max(y, top + radius), bottom - 1 - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def pixel(x, y):
    if not inside_rounded(x, y, 4, 4, 124, 124, 22):
        return (0, 0, 0, 0)
    # Tile: dark blue-grey, lighter towards the top.
    shade = 40 + (124 - y) // 5
    colour = (shade // 2, shade // 2 + 6, shade + 14, 255)
    # Device board with its connector.
    if inside_rounded(x, y, 30, 62, 98, 108, 6):
        colour = (220, 224, 230, 255)
        if 40 <= x < 88 and 72 <= y < 98:
            colour = (40, 44, 52, 255)
    if 52 <= x < 76 and 108 <= y < 118:
        colour = (180, 184, 190, 255)
    # Upward arrow: the firmware going in.
    if 56 <= x < 72 and 30 <= y < 58:
        colour = (0, 230, 64, 255)
    if 14 <= y < 36 and abs(x - 63.5) <= (y - 14) * 1.1:
        colour = (0, 230, 64, 255)
    return colour


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def main(path):
    rows = bytearray()
    for y in range(SIZE):
        rows.append(0)
        for x in range(SIZE):
            rows.extend(pixel(x, y))
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as out:
        out.write(png)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "tarnwick.png")
