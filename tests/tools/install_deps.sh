#!/usr/bin/env bash
# tools/install-deps.sh as a user who is not root: through sudo that may ask for the password when
# standard input is a terminal, and through sudo that must not ask (-n) when it is not (CI).
# Stand-ins for id, dpkg-query and sudo record what the script asks of sudo.
# Usage: install_deps.sh <source dir> <python3>
set -euo pipefail
source_dir=$1
python=$2
stubs=$(mktemp -d)
trap 'rm -rf "$stubs"' EXIT

cat >"$stubs/id" <<'STUB'
#!/usr/bin/env bash
echo 1000
STUB
cat >"$stubs/dpkg-query" <<'STUB'
#!/usr/bin/env bash
exit 1
STUB
cat >"$stubs/sudo" <<'STUB'
#!/usr/bin/env bash
echo "$*" >>"$SUDO_CALLS"
STUB
chmod +x "$stubs/id" "$stubs/dpkg-query" "$stubs/sudo"

run() {  # <how stdin is given: terminal|none>; prints the first sudo call
  export SUDO_CALLS="$stubs/calls-$1"
  : >"$SUDO_CALLS"
  if [[ $1 == terminal ]]; then
    # A pseudo-terminal as standard input.
    PATH="$stubs:$PATH" "$python" -c 'import pty, sys; sys.exit(pty.spawn(sys.argv[1:]) >> 8)' \
      bash "$source_dir/tools/install-deps.sh" >/dev/null
  else
    PATH="$stubs:$PATH" bash "$source_dir/tools/install-deps.sh" </dev/null >/dev/null
  fi
  head -n 1 "$SUDO_CALLS"
}

failures=0
expect() {  # <what> <wanted> <got>
  [[ "$3" == "$2" ]] || { echo "FAIL: $1: sudo was called as '$3', not '$2'"; failures=1; }
}
expect "standard input a terminal" "apt-get update -qq" "$(run terminal)"
expect "no terminal" "-n apt-get update -qq" "$(run none)"
exit $failures
