#!/usr/bin/env bash
# Builds the page into page/dist. `npm ci` runs only when node_modules is missing or
# package-lock.json changed since the last install. Usage: tools/build-page.sh <page dir>
set -euo pipefail
page=$1
cd "$page"
lock_sum=$(sha256sum package-lock.json | cut -d' ' -f1)
stamp=node_modules/.quorvane-lock.sha256
if [[ ! -d node_modules || ! -f "$stamp" || "$(cat "$stamp")" != "$lock_sum" ]]; then
  npm ci --no-audit --no-fund
  echo "$lock_sum" >"$stamp"
fi
npm run build
