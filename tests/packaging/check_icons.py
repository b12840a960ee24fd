#!/usr/bin/env python3
"""Checks the packaged icon files: sizes, the icon file's six images, the icns entries, the raw
window-icon pixels, and that the committed files are what the generator script draws.

Usage: check_icons.py <packaging/icons folder>
"""

import os
import struct
import subprocess
import sys
import tempfile
import zlib

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
ICO_SIDES = [16, 24, 32, 48, 64, 256]
ICNS_SIDES = {b"icp4": 16, b"icp5": 32, b"ic11": 32, b"ic12": 64, b"ic07": 128, b"ic13": 256,
              b"ic08": 256, b"ic09": 512, b"ic10": 1024, b"ic14": 512}
PACKAGED_PNGS = {"32x32.png": 32, "128x128.png": 128, "128x128@2x.png": 256}

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


def decode_png(data):
    """Returns (width, height, RGBA bytes) of an 8-bit RGBA, non-interlaced PNG."""
    if data[:8] != PNG_SIGNATURE:
        raise ValueError("no PNG signature")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        crc, = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])
        if zlib.crc32(kind + body) != crc:
            raise ValueError("bad CRC in " + kind.decode("latin-1"))
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if (depth, colour, interlace) != (8, 6, 0):
        raise ValueError("not 8-bit RGBA non-interlaced: %r" % (header,))
    raw = zlib.decompress(idat)
    stride = width * 4
    if len(raw) != height * (stride + 1):
        raise ValueError("pixel data of %d bytes for %dx%d" % (len(raw), width, height))
    out = bytearray()
    previous = bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        row = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = row[i - 4] if i >= 4 else 0
            up = previous[i]
            corner = previous[i - 4] if i >= 4 else 0
            if kind == 1:
                row[i] = (row[i] + left) & 0xFF
            elif kind == 2:
                row[i] = (row[i] + up) & 0xFF
            elif kind == 3:
                row[i] = (row[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                pred = left if pa <= pb and pa <= pc else (up if pb <= pc else corner)
                row[i] = (row[i] + pred) & 0xFF
            elif kind != 0:
                raise ValueError("unknown filter %d" % kind)
        out += row
        previous = row
    return width, height, bytes(out)


def decode_dib(data):
    """Returns (width, height, RGBA bytes) of a 32-bit icon bitmap (colour part only)."""
    size, width, double_height, planes, bits = struct.unpack("<IiiHH", data[:16])
    if size != 40 or bits != 32 or planes != 1 or double_height != 2 * width:
        raise ValueError("unexpected bitmap header %r" % ((size, width, double_height, planes, bits),))
    height = width
    stride = width * 4
    mask_stride = ((width + 31) // 32) * 4
    if len(data) != 40 + height * stride + height * mask_stride:
        raise ValueError("bitmap of %d bytes for %dx%d" % (len(data), width, height))
    out = bytearray()
    for y in reversed(range(height)):
        row = data[40 + y * stride:40 + (y + 1) * stride]
        for x in range(width):
            b, g, r, a = row[x * 4:x * 4 + 4]
            out += bytes((r, g, b, a))
    return width, height, bytes(out)


def ico_images(data):
    reserved, kind, count = struct.unpack("<HHH", data[:6])
    if (reserved, kind) != (0, 1):
        raise ValueError("not an icon file")
    images = []
    for i in range(count):
        w, h, _, _, planes, bits, length, offset = struct.unpack(
            "<BBBBHHII", data[6 + 16 * i:22 + 16 * i])
        payload = data[offset:offset + length]
        if len(payload) != length:
            raise ValueError("entry %d runs past the end of the file" % i)
        pixels = decode_png(payload) if payload[:8] == PNG_SIGNATURE else decode_dib(payload)
        images.append(((w or 256, h or 256, planes, bits), pixels))
    return images


def icns_entries(data):
    magic, total = struct.unpack(">4sI", data[:8])
    if magic != b"icns" or total != len(data):
        raise ValueError("bad icns header (length %d, file %d)" % (total, len(data)))
    pos, entries = 8, []
    while pos < len(data):
        kind, length = struct.unpack(">4sI", data[pos:pos + 8])
        if length < 8 or pos + length > len(data):
            raise ValueError("bad icns entry length at %d" % pos)
        entries.append((kind, data[pos + 8:pos + length]))
        pos += length
    return entries


def read(folder, name):
    with open(os.path.join(folder, name), "rb") as f:
        return f.read()


def pixels_of(name, data):
    """The decoded images of a packaged file, for comparing two versions of it."""
    if name.endswith(".png"):
        return [decode_png(data)]
    if name.endswith(".ico"):
        return [(meta, px) for meta, px in ico_images(data)]
    if name.endswith(".icns"):
        return [(kind, decode_png(payload)) for kind, payload in icns_entries(data)]
    return [data]


def check_folder(folder):
    for name, side in PACKAGED_PNGS.items():
        w, h, _ = decode_png(read(folder, name))
        check((w, h) == (side, side), "%s is %dx%d, want %dx%d" % (name, w, h, side, side))

    images = ico_images(read(folder, "icon.ico"))
    sides = [meta[0] for meta, _ in images]
    check(sides == ICO_SIDES, "icon.ico holds sides %s, want %s" % (sides, ICO_SIDES))
    for (w, h, planes, bits), (pw, ph, _) in images:
        check((w, h) == (pw, ph), "icon.ico entry says %dx%d, image is %dx%d" % (w, h, pw, ph))
        check((planes, bits) == (1, 32), "icon.ico %dx%d entry: planes %d bits %d" % (w, h, planes, bits))

    entries = icns_entries(read(folder, "icon.icns"))
    check(len(entries) >= 3, "icon.icns holds only %d entries" % len(entries))
    for kind, payload in entries:
        want = ICNS_SIDES.get(kind)
        if check(want is not None, "icon.icns has unknown entry %r" % kind):
            w, h, _ = decode_png(payload)
            check((w, h) == (want, want), "icon.icns %r is %dx%d, want %d" % (kind, w, h, want))

    rgba = read(folder, "window-icon-32x32.rgba")
    check(len(rgba) == 4096, "window-icon-32x32.rgba holds %d bytes, want 4096" % len(rgba))
    check(rgba == decode_png(read(folder, "32x32.png"))[2],
          "window-icon-32x32.rgba differs from 32x32.png")
    # A tile with transparent corners and an opaque middle: catches swapped channels or rows.
    check(rgba[3] == 0 and rgba[(16 * 32 + 16) * 4 + 3] == 255,
          "window icon: corner not transparent or centre not opaque")


def check_reproducible(folder):
    names = list(PACKAGED_PNGS) + ["icon.ico", "icon.icns", "window-icon-32x32.rgba"]
    with tempfile.TemporaryDirectory() as fresh:
        subprocess.run([sys.executable, os.path.join(folder, "generate_icons.py"), fresh], check=True)
        for name in names:
            check(pixels_of(name, read(folder, name)) == pixels_of(name, read(fresh, name)),
                  "%s differs from what generate_icons.py draws: run it and commit the result" % name)


def main():
    folder = sys.argv[1]
    try:
        check_folder(folder)
        check_reproducible(folder)
    except (ValueError, struct.error, zlib.error, OSError, TypeError) as error:
        failures.append("unreadable icon file: %s" % error)
    for message in failures:
        print("FAIL: " + message)
    if failures:
        return 1
    print("icons: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
