#!/usr/bin/env bash
# Validates the desktop entry and the metadata file with the freedesktop tools.
# Usage: desktop_files.sh <packaging/linux folder>
set -euo pipefail
dir=$1
app_id=com.quorvane.desktop
desktop=$dir/$app_id.desktop
metainfo=$dir/$app_id.metainfo.xml

desktop-file-validate "$desktop"
appstreamcli validate --no-net "$metainfo"

# The entry must start the installed program and name the installed icon.
failures=0
for line in "Exec=quorvane" "Icon=$app_id" "Name=Quorvane"; do
  grep -qx -- "$line" "$desktop" || { echo "FAIL: $desktop lacks the line $line"; failures=1; }
done
grep -qF "<id>$app_id</id>" "$metainfo" || { echo "FAIL: metainfo id is not $app_id"; failures=1; }
grep -qF "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" \
  || { echo "FAIL: metainfo does not launch $app_id.desktop"; failures=1; }
exit $failures
