#!/usr/bin/env python3
"""Writes the malformed image fixtures of the graphics kit's decoder tests.

Each file is named after the fault it carries. Run from this folder.
"""
import struct
import zlib


def bmp(width, height, bpp, palette=b"", pixels=b"", clr_used=0, height_field=None):
    info = struct.pack("<IiiHHIIiiII", 40, width, height if height_field is None else height_field,
                       1, bpp, 0, len(pixels), 2835, 2835, clr_used, 0)
    offset = 14 + len(info) + len(palette)
    head = b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset)
    return head + info + palette + pixels


def chunk(kind, data, good_crc=True):
    crc = zlib.crc32(kind + data) & 0xFFFFFFFF
    if not good_crc:
        crc ^= 0xDEADBEEF
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", crc)


def png(width, height, rows, good_ihdr_crc=True):
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    raw = b"".join(b"\0" + r for r in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr, good_ihdr_crc) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def write(name, data):
    with open(name, "wb") as f:
        f.write(data)


# 2 x 2, 8 bits, a palette of two colours, one pixel asking for colour 5.
palette = bytes([0, 0, 255, 0, 0, 255, 0, 0])
rows = bytes([0, 1, 0, 0]) + bytes([1, 5, 0, 0])
write("bmp-palette-index-past-end.bmp", bmp(2, 2, 8, palette, rows, clr_used=2))
# 4 x 4, 24 bits, the pixel rows cut after one and a half rows.
full = bmp(4, 4, 24, pixels=bytes(range(48)))
write("bmp-truncated-pixels.bmp", full[: 54 + 18])
# 100000 x 100000, 24 bits: the header alone, no pixels.
write("bmp-huge-dimensions.bmp", bmp(100000, 100000, 24, pixels=bytes(16)))

rows8 = [b"".join(bytes([x * 30, y * 30, 200, 255]) for x in range(8)) for y in range(8)]
good = png(8, 8, rows8)
idat = good.index(b"IDAT")
write("png-truncated.png", good[: idat + 20])
write("png-huge-dimensions.png", png(100000, 100000, [b"\0\0\0\0"]))
write("png-bad-header-crc.png", png(8, 8, rows8, good_ihdr_crc=False))
