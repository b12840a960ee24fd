#!/usr/bin/env bash
# Runs a command inside a private X server with a throw-away home and data directories, so tests
# never touch the real user's files. Usage: tools/with-xvfb.sh COMMAND [ARGS...]
set -euo pipefail
scratch=$(mktemp -d /tmp/quorvane-xvfb.XXXXXX)
xvfb_pid=""
cleanup() {
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

if [[ -z "${DISPLAY:-}" || "${QUORVANE_OWN_XVFB:-1}" == 1 ]]; then
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$scratch/display" >"$scratch/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 1 100); do [[ -s "$scratch/display" ]] && break; sleep 0.05; done
  [[ -s "$scratch/display" ]] || { echo "with-xvfb: Xvfb did not start" >&2; cat "$scratch/xvfb.log" >&2; exit 1; }
  export DISPLAY=":$(head -n1 "$scratch/display")"
fi

mkdir -p "$scratch/home" "$scratch/runtime" "$scratch/data" "$scratch/config" "$scratch/cache"
chmod 700 "$scratch/runtime"
export HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/runtime" XDG_DATA_HOME="$scratch/data"
export XDG_CONFIG_HOME="$scratch/config" XDG_CACHE_HOME="$scratch/cache" GSETTINGS_BACKEND=memory
# Test builds let the updater be pointed elsewhere; by default nothing under test may reach the real
# update server, so its check goes to a closed loopback port unless a test says otherwise.
export QUORVANE_UPDATER_TEST_ENDPOINT="${QUORVANE_UPDATER_TEST_ENDPOINT:-https://127.0.0.1:9/downloads/quorvane/latest.json}"
"$@"
