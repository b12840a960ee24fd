#!/usr/bin/env bash
# Runs the end-to-end suite against a built program. Usage: tests/e2e/run.sh BUILD_DIR [SCENARIO...]
# where a scenario is named as its file is, without ".test.mjs" ("protocol"); none: all of them.
# Needs an X display (the Makefile runs it under tools/with-xvfb.sh), python3, xdotool and xclip.
set -euo pipefail
build_dir=$(cd "${1:?usage: run.sh BUILD_DIR [SCENARIO...]}" && pwd)
shift
here=$(cd "$(dirname "$0")" && pwd)
program="$build_dir/src/app/quorvane"
[[ -x "$program" ]] || { echo "e2e: no program at $program" >&2; exit 1; }
cd "$here"
scenarios=()
for name in "$@"; do
  [[ -f "scenarios/$name.test.mjs" ]] || { echo "e2e: no scenario $name in $here/scenarios" >&2; exit 1; }
  scenarios+=("scenarios/$name.test.mjs")
done
[[ ${#scenarios[@]} -gt 0 ]] || scenarios=(scenarios/*.test.mjs)
npm ci --no-audit --no-fund --loglevel=error
export QUORVANE_PROGRAM="$program"
exec node --test --test-concurrency=1 --test-timeout=120000 "${scenarios[@]}"
