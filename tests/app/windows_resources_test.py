#!/usr/bin/env python3
"""Compiles the Windows resource script with the cross windres and checks what it holds: the
version resource, an icon group of six images and the common-controls 6.0.0.0 manifest.
Usage: windows_resources_test.py <windres> <quorvane.rc> <scratch dir>"""
import struct
import subprocess
import sys
from pathlib import Path

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24


def read_id(data, pos):
    if struct.unpack_from("<H", data, pos)[0] == 0xFFFF:
        return struct.unpack_from("<H", data, pos + 2)[0], pos + 4
    end = pos
    while struct.unpack_from("<H", data, end)[0] != 0:
        end += 2
    return data[pos:end].decode("utf-16-le"), end + 2


def resources(data):
    pos = 0
    while pos < len(data):
        size, header = struct.unpack_from("<II", data, pos)
        kind, p = read_id(data, pos + 8)
        name, p = read_id(data, p)
        body = data[pos + header:pos + header + size]
        if size:
            yield kind, name, body
        pos = (pos + header + size + 3) & ~3


def main():
    windres, rc, scratch = sys.argv[1], Path(sys.argv[2]).resolve(), Path(sys.argv[3]).resolve()
    scratch.mkdir(parents=True, exist_ok=True)
    out = scratch / "quorvane.res"
    subprocess.run([windres, "--preprocessor=cpp", "-i", str(rc), "-O", "res", "-o", str(out)], check=True,
                   cwd=rc.parent)
    subprocess.run([windres, "--preprocessor=cpp", "-i", str(rc), "-O", "coff", "-o", str(scratch / "quorvane.o")],
                   check=True, cwd=rc.parent)
    found = list(resources(out.read_bytes()))
    kinds = [k for k, _, _ in found]
    failures = []

    def check(cond, what):
        if not cond:
            failures.append(what)

    versions = [b for k, _, b in found if k == RT_VERSION]
    check(len(versions) == 1, "one version resource")
    if versions:
        text = versions[0].decode("utf-16-le", errors="replace")
        for key, value in [("CompanyName", "quorvane"), ("FileDescription", "Quorvane"), ("ProductName", "Quorvane"),
                           ("FileVersion", "0.1.10"), ("ProductVersion", "0.1.10")]:
            check(f"{key}\x00{value}" in text.replace("\x00\x00", "\x00"), f"version string {key} = {value}")
        fixed = versions[0].find(struct.pack("<I", 0xFEEF04BD))
        check(fixed > 0, "fixed file info")
        if fixed > 0:
            ms, ls = struct.unpack_from("<II", versions[0], fixed + 8)
            check((ms >> 16, ms & 0xFFFF, ls >> 16) == (0, 1, 10), "file version 0.1.10")

    groups = [b for k, _, b in found if k == RT_GROUP_ICON]
    check(len(groups) == 1, "one icon group")
    if groups:
        count = struct.unpack_from("<HHH", groups[0], 0)[2]
        check(count == 6, f"six images in the icon group (found {count})")
    check(kinds.count(RT_ICON) == 6, "six icon images")

    manifests = [(n, b) for k, n, b in found if k == RT_MANIFEST]
    check(len(manifests) == 1 and manifests[0][0] == 1, "manifest with id 1")
    if manifests:
        m = manifests[0][1].decode("utf-8")
        check("Microsoft.Windows.Common-Controls" in m and 'version="6.0.0.0"' in m, "common controls 6.0.0.0")

    for f in failures:
        print("FAILED:", f)
    print("windows resources:", "ok" if not failures else f"{len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
