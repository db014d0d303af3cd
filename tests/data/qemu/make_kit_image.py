#!/usr/bin/env python3
"""Writes kit-image.png, the PNG of the graphics kit's check scene: 64 x 48
RGBA, a colour ramp behind a disc whose edge fades out over four pixels, so
that the scene shows the decoder's alpha and the filtered scaling of it.

  make_kit_image.py [OUTPUT]
"""
import math
import struct
import sys
import zlib

WIDTH, HEIGHT = 64, 48


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(
        ">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def main(argv):
    rows = []
    for y in range(HEIGHT):
        row = bytearray([0])
        for x in range(WIDTH):
            d = math.hypot(x - WIDTH / 2 + 0.5, y - HEIGHT / 2 + 0.5)
            a = 255 if d < 18 else (0 if d > 22 else int(255 * (22 - d) / 4))
            row += bytes([int(255 * x / (WIDTH - 1)), int(255 * y / (HEIGHT - 1)), 160, a])
        rows.append(bytes(row))
    png = (b"\x89PNG\r\n\x1a\n" +
           chunk(b"IHDR", struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 6, 0, 0, 0)) +
           chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b""))
    with open(argv[1] if len(argv) > 1 else "kit-image.png", "wb") as out:
        out.write(png)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
