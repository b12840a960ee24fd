#!/usr/bin/env python3
"""Draws the application icon (a rounded indigo tile with a light ring and tail) and writes the
packaging icons: 32x32.png, 128x128.png, 128x128@2x.png, icon.ico (six images) and icon.icns.
Usage: tools/make-icons.py <output dir>"""
import struct
import sys
import zlib
from pathlib import Path

TILE = (0x4B, 0x3F, 0xC9)
MARK = (0xF4, 0xF1, 0xFF)


def coverage(u, v):
    """What covers the point (u, v) of the unit square: None, 'tile' or 'mark'."""
    r = 6 / 32  # corner radius
    cx = min(max(u, r), 1 - r)
    cy = min(max(v, r), 1 - r)
    if (u - cx) ** 2 + (v - cy) ** 2 > r * r:
        return None
    du, dv = u - 0.5, v - 0.5
    d2 = du * du + dv * dv
    ring = (7 / 32) ** 2 <= d2 <= (11 / 32) ** 2
    tail = 18 / 32 <= u <= 26 / 32 and 18 / 32 <= v <= 26 / 32 and abs(u - v) <= 2.5 / 32
    return "mark" if ring or tail else "tile"


def draw(size, samples=4):
    rows = []
    for y in range(size):
        row = bytearray()
        for x in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(samples):
                for sx in range(samples):
                    c = coverage((x + (sx + 0.5) / samples) / size, (y + (sy + 0.5) / samples) / size)
                    if c is None:
                        continue
                    rgb = MARK if c == "mark" else TILE
                    for i in range(3):
                        acc[i] += rgb[i]
                    acc[3] += 1
            n = acc[3]
            if n == 0:
                row += bytes(4)
            else:
                row += bytes([acc[0] // n, acc[1] // n, acc[2] // n, 255 * n // (samples * samples)])
        rows.append(bytes(row))
    return rows


def png(size):
    rows = draw(size)
    raw = b"".join(b"\x00" + r for r in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def ico(sizes):
    images = [png(s) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for s, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", s % 256, s % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(images)


def icns():
    entries = [(b"icp4", 16), (b"icp5", 32), (b"ic07", 128), (b"ic08", 256), (b"ic09", 512)]
    body = b""
    for kind, s in entries:
        data = png(s)
        body += kind + struct.pack(">I", 8 + len(data)) + data
    return b"icns" + struct.pack(">I", 8 + len(body)) + body


def main():
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    (out / "32x32.png").write_bytes(png(32))
    (out / "128x128.png").write_bytes(png(128))
    (out / "128x128@2x.png").write_bytes(png(256))
    (out / "icon.ico").write_bytes(ico([16, 24, 32, 48, 64, 256]))
    (out / "icon.icns").write_bytes(icns())


if __name__ == "__main__":
    main()
