#!/usr/bin/env bash
# Compiles the Windows resource script with the cross windres, reads the object back as a
# resource script and checks the version resource, the icon group and the manifest.
# Usage: windows_resources.sh <folder of quorvane.rc> <folder of the generated base/version.hpp>
#        <expected version, e.g. 0.1.10>
set -euo pipefail
rc_dir=$1
generated_dir=$2
version=$3
windres=x86_64-w64-mingw32-windres
objdump=x86_64-w64-mingw32-objdump
command -v "$windres" >/dev/null || { echo "FAIL: $windres not found (binutils-mingw-w64-x86-64)"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# No MinGW compiler here: the host preprocessor serves, as the script needs no Windows headers.
"$windres" --preprocessor=cpp --preprocessor-arg=-xc -DRC_INVOKED -I "$rc_dir" -I "$generated_dir" \
  -O coff "$rc_dir/quorvane.rc" "$work/quorvane_res.o"
"$objdump" -f "$work/quorvane_res.o" | grep -q 'file format pe-x86-64' \
  || { echo "FAIL: not an x86-64 COFF object"; exit 1; }
"$windres" -J coff -O rc -i "$work/quorvane_res.o" -o "$work/decompiled.rc"

failures=0
expect() {  # expect <description> <fixed string>
  if ! grep -qF -- "$2" "$work/decompiled.rc"; then
    echo "FAIL: $1: missing: $2"
    failures=$((failures + 1))
  fi
}

IFS=. read -r major minor patch <<<"$version"
expect "file version numbers" "FILEVERSION $major, $minor, $patch, 0"
expect "product version numbers" "PRODUCTVERSION $major, $minor, $patch, 0"
expect "company name" 'VALUE "CompanyName", "quorvane"'
expect "file description" 'VALUE "FileDescription", "Quorvane"'
expect "product name" 'VALUE "ProductName", "Quorvane"'
expect "file version text" "VALUE \"FileVersion\", \"$version\""
expect "product version text" "VALUE \"ProductVersion\", \"$version\""
expect "application file type" "FILETYPE 0x1"

expect "one icon group" "1 14 /* RT_GROUP_ICON */"
expect "icon group of six images" "0, 1, 6,	 /* Has 6 elements.  */"
groups=$(grep -c 'RT_GROUP_ICON \*/' "$work/decompiled.rc")
icons=$(grep -c '^[0-9]* 3 /\* RT_ICON \*/' "$work/decompiled.rc")
[[ $groups == 1 && $icons == 6 ]] || { echo "FAIL: $groups icon groups and $icons icons, want 1 and 6"; failures=$((failures + 1)); }
# Widths in the group, as octal escapes: 16, 24, 32, 48, 64 and 0 for 256.
for side in '\020\020' '\030\030' '\040\040' '\060\060' '\100\100' '\000\000'; do
  expect "icon of side $side" "\"$side\\000\\000\", 1, 32,"
done

expect "manifest as resource 1 of type 24" "1 24 /* RT_MANIFEST */"
expect "common controls assembly" 'name=""Microsoft.Windows.Common-Controls""'
expect "common controls version" 'version=""6.0.0.0""'
expect "common controls key" 'publicKeyToken=""6595b64144ccf1df""'

if ((failures)); then
  echo "--- decompiled resources (without pixel data) ---"
  grep -v '^  0x' "$work/decompiled.rc" || true
  exit 1
fi
echo "windows resources: ok"
