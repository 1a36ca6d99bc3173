#!/usr/bin/env bash
# Runs a Windows program under Wine and returns the program's exit code as its own status.
#   wine-run.sh [--prefix DIR] program.exe [args...]
# The Wine prefix is DIR (else $WINEPREFIX); it is created on first use, under a lock so that
# parallel test jobs do not race. Without a DISPLAY the program gets a private Xvfb screen.
set -euo pipefail

prefix=${WINEPREFIX:-}
if [ "${1:-}" = --prefix ]; then
  prefix=${2:?wine-run.sh: --prefix needs a folder}
  shift 2
fi
if [ -z "$prefix" ] || [ $# -lt 1 ]; then
  echo "usage: wine-run.sh [--prefix DIR] program.exe [args...]" >&2
  exit 2
fi
mkdir -p "$(dirname "$prefix")"
prefix=$(cd "$(dirname "$prefix")" && pwd)/$(basename "$prefix")

export WINEPREFIX=$prefix
export WINEARCH=win32
export WINEDEBUG=-all
# No Mono or Gecko: nothing here needs them, and their install prompts would block.
export WINEDLLOVERRIDES="mscoree=;mshtml=${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"

# Create the prefix once. The marker is written only after a complete boot, so a boot that
# was interrupted is redone by the next caller.
ready=$prefix/.qm-ready
if [ ! -e "$ready" ]; then
  exec 9>"$prefix.lock"
  flock 9
  if [ ! -e "$ready" ]; then
    wineboot -i >/dev/null 2>&1 || { echo "wine-run.sh: wineboot failed for $prefix" >&2; exit 2; }
    wineserver -w
    touch "$ready"
  fi
  flock -u 9
  exec 9>&-
fi

if [ -n "${DISPLAY:-}" ]; then
  exec wine "$@"
fi

# A private X server. -displayfd lets Xvfb pick a free display number itself, which a
# search over lock files (as in xvfb-run -a) cannot do safely when tests start in parallel.
tmp=$(mktemp -d)
xvfb_pid=
cleanup() {
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$tmp/display" 2>"$tmp/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$tmp/display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || break
  sleep 0.1
done
if [ ! -s "$tmp/display" ]; then
  echo "wine-run.sh: Xvfb did not start" >&2
  cat "$tmp/xvfb.log" >&2
  exit 2
fi
export DISPLAY=:$(head -n1 "$tmp/display")

status=0
wine "$@" || status=$?
exit "$status"
