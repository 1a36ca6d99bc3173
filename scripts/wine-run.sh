#!/usr/bin/env bash
# Runs a Windows program under Wine and returns the program's exit code as its own status.
#   wine-run.sh [--prefix DIR] program.exe [args...]
#   wine-run.sh [--prefix DIR] --script command [args...]
# The Wine prefix is DIR (else $WINEPREFIX); it is created on first use, under a lock so that
# parallel test jobs do not race. Without a DISPLAY the program gets a private Xvfb screen.
# --script runs a Linux command (a test driver) instead, in the same environment, so that the
# `wine` and `xdotool` calls it makes share one prefix and one screen.
set -euo pipefail

usage() {
  echo "usage: wine-run.sh [--prefix DIR] [--script] program [args...]" >&2
  exit 2
}

prefix=${WINEPREFIX:-}
runner=wine
while [ $# -gt 0 ]; do
  case $1 in
    --prefix) [ $# -ge 2 ] || usage; prefix=$2; shift 2 ;;
    --script) runner=; shift ;;
    *) break ;;
  esac
done
[ -n "$prefix" ] && [ $# -ge 1 ] || usage
mkdir -p "$(dirname "$prefix")"
prefix=$(cd "$(dirname "$prefix")" && pwd)/$(basename "$prefix")

export WINEPREFIX=$prefix
export HOME=${HOME:-$prefix}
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
    wineboot -i >"$prefix.boot.log" 2>&1 || {
      echo "wine-run.sh: wineboot failed for $prefix" >&2
      cat "$prefix.boot.log" >&2
      exit 2
    }
    wineserver -w
    touch "$ready"
  fi
  flock -u 9
  exec 9>&-
fi

if [ -n "${DISPLAY:-}" ]; then
  exec ${runner} "$@"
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
# The server and the program die with this script (pdeathsig), so a test that times out and
# is killed leaves no stray Xvfb behind.
setpriv --pdeathsig KILL Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp \
  3>"$tmp/display" 2>"$tmp/xvfb.log" &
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

# Killing the server at the end also ends the Wine desktop process of this screen; it may
# print "X connection ... broken" as it goes, which is harmless.
status=0
setpriv --pdeathsig KILL ${runner} "$@" || status=$?
exit "$status"
