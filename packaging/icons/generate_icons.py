#!/usr/bin/env python3
"""Draws the application icon and writes every packaged form of it.

The icon is a rounded tile in the page's accent blue with a dark letter Q (a ring and a short
tail). Shapes are signed distance fields, so every size is drawn directly at its own resolution
with one pixel of anti-aliasing instead of being scaled from a large bitmap. Only the standard
library is used, and the output is the same on every run.

Usage: generate_icons.py [OUTPUT_DIR]   (default: the folder of this script)
"""

import math
import os
import struct
import sys
import zlib

TILE_TOP = (0x87, 0xA4, 0xC0)  # the page's accent under the pointer
TILE_BOTTOM = (0x6B, 0x8C, 0xAE)  # the page's accent
GLYPH = (0x0E, 0x0F, 0x10)  # the page's background

ICO_SIZES = (16, 24, 32, 48, 64, 256)
# The largest icon-file entry is stored as PNG; the small ones as 32-bit bitmaps, which every
# Windows version and resource compiler reads.
ICO_PNG_FROM = 256
ICNS_ENTRIES = (
    (b"icp4", 16),
    (b"icp5", 32),
    (b"ic11", 32),  # 16 at 2x
    (b"ic12", 64),  # 32 at 2x
    (b"ic07", 128),
    (b"ic13", 256),  # 128 at 2x
    (b"ic08", 256),
)


def rounded_square_distance(px, py, size):
    """Signed distance (canvas units) to the tile: a rounded square with a small margin."""
    margin = max(1.0 / 16.0, 1.0 / size)
    half = 0.5 - margin
    radius = 0.19
    qx = abs(px - 0.5) - (half - radius)
    qy = abs(py - 0.5) - (half - radius)
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    inside = min(max(qx, qy), 0.0)
    return outside + inside - radius


def segment_distance(px, py, ax, ay, bx, by):
    abx, aby = bx - ax, by - ay
    t = ((px - ax) * abx + (py - ay) * aby) / (abx * abx + aby * aby)
    t = min(max(t, 0.0), 1.0)
    return math.hypot(px - (ax + t * abx), py - (ay + t * aby))


def glyph_distance(px, py, size):
    """Signed distance (canvas units) to the letter Q, with strokes at least ~1.9 pixels wide."""
    stroke = max(0.105, 1.9 / size)
    cx, cy, ring_radius = 0.5, 0.47, 0.215
    ring = abs(math.hypot(px - cx, py - cy) - ring_radius) - stroke / 2
    tail = segment_distance(px, py, 0.585, 0.575, 0.72, 0.715) - stroke / 2
    return min(ring, tail)


def coverage(distance, size):
    return min(max(0.5 - distance * size, 0.0), 1.0)


def render(size):
    """Returns straight-alpha RGBA rows, top to bottom, as one bytes object."""
    out = bytearray()
    for y in range(size):
        py = (y + 0.5) / size
        t = py
        tile = tuple(TILE_TOP[i] + (TILE_BOTTOM[i] - TILE_TOP[i]) * t for i in range(3))
        for x in range(size):
            px = (x + 0.5) / size
            alpha = coverage(rounded_square_distance(px, py, size), size)
            if alpha <= 0.0:
                out += b"\0\0\0\0"
                continue
            ink = coverage(glyph_distance(px, py, size), size)
            rgb = (round(tile[i] + (GLYPH[i] - tile[i]) * ink) for i in range(3))
            out += bytes(rgb) + bytes((round(alpha * 255),))
    return bytes(out)


def png_bytes(size, rgba):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    stride = size * 4
    raw = b"".join(b"\0" + rgba[y * stride:(y + 1) * stride] for y in range(size))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def dib_bytes(size, rgba):
    """A 32-bit icon bitmap: header with doubled height, BGRA rows bottom-up, then the AND mask."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    stride = size * 4
    pixels = bytearray()
    for y in reversed(range(size)):
        row = rgba[y * stride:(y + 1) * stride]
        for x in range(size):
            r, g, b, a = row[x * 4:x * 4 + 4]
            pixels += bytes((b, g, r, a))
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for y in reversed(range(size)):
        bits = bytearray(mask_stride)
        for x in range(size):
            if rgba[(y * size + x) * 4 + 3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + bytes(pixels) + bytes(mask)


def ico_bytes(images):
    """images: list of (size, rgba). Writes an icon file with one entry per image."""
    payloads = [png_bytes(s, p) if s >= ICO_PNG_FROM else dib_bytes(s, p) for s, p in images]
    offset = 6 + 16 * len(images)
    directory = struct.pack("<HHH", 0, 1, len(images))
    for (size, _), payload in zip(images, payloads):
        side = 0 if size >= 256 else size  # 0 means 256 in an icon directory
        directory += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(payload), offset)
        offset += len(payload)
    return directory + b"".join(payloads)


def icns_bytes(pngs):
    body = b"".join(kind + struct.pack(">I", 8 + len(data)) + data for kind, data in pngs)
    return b"icns" + struct.pack(">I", 8 + len(body)) + body


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    os.makedirs(out_dir, exist_ok=True)
    sizes = sorted(set(ICO_SIZES) | {s for _, s in ICNS_ENTRIES} | {128})
    rgba = {s: render(s) for s in sizes}
    png = {s: png_bytes(s, rgba[s]) for s in sizes}

    outputs = {
        "32x32.png": png[32],
        "128x128.png": png[128],
        "128x128@2x.png": png[256],
        "icon.ico": ico_bytes([(s, rgba[s]) for s in ICO_SIZES]),
        "icon.icns": icns_bytes([(kind, png[s]) for kind, s in ICNS_ENTRIES]),
        # The same 32 x 32 pixels as raw RGBA (4,096 bytes), for a window icon baked into a program.
        "window-icon-32x32.rgba": rgba[32],
    }
    for name, data in outputs.items():
        with open(os.path.join(out_dir, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
