#!/usr/bin/env bash
# Runs one libFuzzer target built by the `fuzz` preset (build/fuzz/fuzz/fuzz_<name>).
#   fuzz.sh check <binary>  every seed of fuzz/corpus/<name>, then FUZZ_CHECK_RUNS inputs in all
#                           (default 3000) from a fixed random seed: the regression check of
#                           `make test`; finds nothing new unless the code changed.
#   fuzz.sh run <binary>    fuzzes for FUZZ_SECONDS (default 60), growing a working corpus in
#                           build/fuzz/fuzz/corpus/<name> that later runs start from.
# A crash, leak, sanitizer report or timeout fails the call and leaves the input in
# build/fuzz/fuzz/findings/<name>/; `<binary> <that file>` replays it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
mode=${1:?usage: fuzz.sh check|run <binary>}
binary=${2:?usage: fuzz.sh check|run <binary>}
name=$(basename "$binary")
name=${name#fuzz_}
build=$(cd "$(dirname "$binary")" && pwd)

seeds=$here/corpus/$name
[[ -d $seeds ]] || { echo "fuzz.sh: no seed corpus at $seeds" >&2; exit 1; }
findings=$build/findings/$name
mkdir -p "$findings"

flags=(-timeout=30 -artifact_prefix="$findings/" -print_final_stats=1)
[[ -f $here/$name.dict ]] && flags+=(-dict="$here/$name.dict")
if [[ -f $here/$name.options ]]; then
  while read -r flag; do flags+=("$flag"); done < <(grep -v '^[[:space:]]*#' "$here/$name.options" | awk NF)
fi

case $mode in
  check)
    # New inputs are written to the first folder: a scratch one, so the committed seeds stay as they are.
    scratch=$(mktemp -d)
    trap 'rm -rf "$scratch"' EXIT
    "$binary" "${flags[@]}" -seed=1 -runs="${FUZZ_CHECK_RUNS:-3000}" "$scratch" "$seeds"
    ;;
  run)
    corpus=$build/corpus/$name
    mkdir -p "$corpus"
    echo "fuzz.sh: $name for ${FUZZ_SECONDS:-60} s"
    "$binary" "${flags[@]}" -max_total_time="${FUZZ_SECONDS:-60}" "$corpus" "$seeds"
    ;;
  *)
    echo "fuzz.sh: unknown mode $mode (check or run)" >&2
    exit 2
    ;;
esac
