#!/usr/bin/env python3
"""Compares the top left of a QMP screendump (binary PPM) with a golden frame.

  compare-frame.py [--whole] [--region X,Y,W,H]... SCREEN.ppm GOLDEN.png TOLERANCE [OUTLIERS]

GOLDEN.png is an 8-bit RGBA or RGB PNG, not interlaced (as the hosted tests
write their goldens and the hosted board its screenshots); its frame is opaque, so only the colour channels count. The
screen matches when no channel of any pixel differs by more than TOLERANCE,
except at most OUTLIERS pixels (default 0), which may differ by up to four
times as much: edge pixels whose coverage rounds the other way. Exit status
0 when the frames match, 1 when not, 2 on an unreadable file. With --whole
the frame is a whole screen (another board's screenshot): the two must be
of one size. Each --region limits the comparison to that rectangle of both
(the parts two boards draw alike); without one the whole frame counts.
"""
import importlib.util
import os
import struct
import sys
import zlib

_SPEC = importlib.util.spec_from_file_location(
    "check_screen", os.path.join(os.path.dirname(os.path.abspath(__file__)), "check-screen.py"))
_CHECK_SCREEN = importlib.util.module_from_spec(_SPEC)
_SPEC.loader.exec_module(_CHECK_SCREEN)
read_ppm = _CHECK_SCREEN.read_ppm


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def read_png_rgba(path):
    with open(path, "rb") as handle:
        data = handle.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    at, header, idat = 8, None, b""
    while at + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if len(body) != length:
            raise ValueError("truncated chunk")
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
        at += 12 + length
    if header is None or header[2:5] not in ((8, 6, 0), (8, 2, 0)) or header[6] != 0:
        raise ValueError("not an 8-bit RGBA or RGB PNG without interlace")
    width, height = header[0], header[1]
    channels = 4 if header[3] == 6 else 3
    raw = zlib.decompress(idat)
    stride = width * channels
    if len(raw) != height * (stride + 1):
        raise ValueError("pixel data of the wrong size")
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            left = line[x - channels] if x >= channels else 0
            up = previous[x]
            corner = previous[x - channels] if x >= channels else 0
            if kind == 1:
                line[x] = (line[x] + left) & 0xFF
            elif kind == 2:
                line[x] = (line[x] + up) & 0xFF
            elif kind == 3:
                line[x] = (line[x] + (left + up) // 2) & 0xFF
            elif kind == 4:
                line[x] = (line[x] + paeth(left, up, corner)) & 0xFF
            elif kind != 0:
                raise ValueError("unknown filter %d" % kind)
        previous = line
        if channels == 3:
            opaque = bytearray(b"\xff" * (width * 4))
            for c in range(3):
                opaque[c::4] = line[c::3]
            line = opaque
        rows.append(bytes(line))
    return width, height, rows


def compare(screen, golden, tolerance, outliers, regions=None):
    width, height, pixels = screen
    gwidth, gheight, rows = golden
    if width < gwidth or height < gheight:
        return ["the screen (%dx%d) is smaller than the frame (%dx%d)" %
                (width, height, gwidth, gheight)]
    if not regions:
        regions = [(0, 0, gwidth, gheight)]
    points = []
    for rx, ry, rw, rh in regions:
        if rx < 0 or ry < 0 or rw <= 0 or rh <= 0 or rx + rw > gwidth or ry + rh > gheight:
            return ["the region %d,%d,%d,%d is not inside the frame" % (rx, ry, rw, rh)]
        points += [(x, y) for y in range(ry, ry + rh) for x in range(rx, rx + rw)]
    worst, over, far = 0, 0, []
    for x, y in points:
        s = pixels[(y * width + x) * 3:(y * width + x) * 3 + 3]
        g = rows[y][x * 4:x * 4 + 3]
        distance = max(abs(s[i] - g[i]) for i in range(3))
        worst = max(worst, distance)
        if distance > tolerance:
            over += 1
            if distance > 4 * tolerance and len(far) < 5:
                far.append((x, y, tuple(s), tuple(g)))
    print("compare-frame: %dx%d frame, %d pixels compared: largest difference %d, %d over %d" %
          (gwidth, gheight, len(points), worst, over, tolerance))
    faults = []
    if over > outliers:
        faults.append("%d pixels differ by more than %d (at most %d may)" %
                      (over, tolerance, outliers))
    for x, y, s, g in far:
        faults.append("(%d, %d): screen %s, frame %s" % (x, y, s, g))
    return faults


def main(argv):
    whole = len(argv) > 1 and argv[1] == "--whole"
    if whole:
        argv = argv[:1] + argv[2:]
    regions = []
    while len(argv) > 2 and argv[1] == "--region":
        try:
            x, y, w, h = (int(v) for v in argv[2].split(","))
        except ValueError:
            print("compare-frame: a region is X,Y,W,H", file=sys.stderr)
            return 2
        regions.append((x, y, w, h))
        argv = argv[:1] + argv[3:]
    if len(argv) not in (4, 5):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    try:
        screen = read_ppm(argv[1])
        golden = read_png_rgba(argv[2])
    except (OSError, ValueError, zlib.error) as error:
        print("compare-frame: %s" % error, file=sys.stderr)
        return 2
    if whole and screen[:2] != golden[:2]:
        print("compare-frame: the screen is %dx%d, the frame %dx%d" % (screen[:2] + golden[:2]),
              file=sys.stderr)
        return 1
    faults = compare(screen, golden, int(argv[3]), int(argv[4]) if len(argv) == 5 else 0, regions)
    for fault in faults:
        print("compare-frame: %s" % fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
