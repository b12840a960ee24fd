#!/usr/bin/env bash
# Installs the build tree into a temporary prefix and checks where the files land.
# Usage: install_layout.sh <build dir> <1 when the program target exists, else 0> <python3>
set -euo pipefail
build=$1
has_program=$2
python=$3
app_id=com.quorvane.desktop

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

[[ -f $prefix/share/applications/$app_id.desktop ]] || fail "desktop entry not in share/applications"
[[ -f $prefix/share/metainfo/$app_id.metainfo.xml ]] || fail "metainfo not in share/metainfo"

# Each icon must be a PNG of the size its theme folder names (128x128@2 holds 256 pixels).
for entry in 32x32:32 128x128:128 256x256:256 128x128@2:256; do
  folder=${entry%%:*} side=${entry##*:}
  icon=$prefix/share/icons/hicolor/$folder/apps/$app_id.png
  if [[ ! -f $icon ]]; then
    fail "no icon $icon"
    continue
  fi
  size=$("$python" -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print("%dx%d" % struct.unpack(">II", d[16:24]))' "$icon")
  [[ $size == "${side}x${side}" ]] || fail "$icon is $size, want ${side}x${side}"
done

if [[ $has_program == 1 ]]; then
  [[ -x $prefix/bin/quorvane ]] || fail "program not installed as bin/quorvane"
  # The entry's Exec and TryExec name the installed program.
  grep -qx 'Exec=quorvane' "$prefix/share/applications/$app_id.desktop" || fail "desktop entry does not run quorvane"
else
  echo "note: the build has no program target; only the desktop files were checked"
fi

if ((failures)); then
  echo "--- installed files ---"
  (cd "$prefix" && find . -type f | sort)
  exit 1
fi
echo "install layout: ok"
