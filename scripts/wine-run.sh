#!/usr/bin/env bash
# Runs a Windows program under Wine and returns the program's exit code as its own status.
#   wine-run.sh [--prefix DIR] [--window-manager] program.exe [args...]
#   wine-run.sh [--prefix DIR] [--window-manager] --script command [args...]
# The Wine prefix is DIR (else $WINEPREFIX); it is created on first use. --script runs a Linux
# command (a test driver) instead, in the same environment, so that the `wine` and `xdotool`
# calls it makes share one prefix and one screen. This is the project's one way to get a screen
# for Wine: scripts that take pictures run inside it too.
#
# Without a DISPLAY, all programs of one prefix share one Xvfb screen, kept by a small
# background "keeper" that also owns the prefix's wineserver and ends both a few seconds after
# the last program has finished. One screen, because the Wine desktop (explorer.exe) of a
# prefix is shared by all its programs and lives on the screen of whoever started it. (So a
# prefix is used either with a DISPLAY or without one at a time: a new keeper ends whatever
# Wine session the prefix still has.) --window-manager starts openbox on a screen that this
# call creates, so that windows get their captions and frames as on a desktop; a screen that is
# already up is used as it is. The tests run without one.
set -euo pipefail

usage() {
  echo "usage: wine-run.sh [--prefix DIR] [--window-manager] [--script] program [args...]" >&2
  exit 2
}

self=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/$(basename "${BASH_SOURCE[0]}")
prefix=${WINEPREFIX:-}
runner=wine
keeper=0
window_manager=0
while [ $# -gt 0 ]; do
  case $1 in
    --prefix) [ $# -ge 2 ] || usage; prefix=$2; shift 2 ;;
    --script) runner=; shift ;;
    --window-manager) window_manager=1; shift ;;
    --keep-screen) keeper=1; shift ;;
    *) break ;;
  esac
done
[ -n "$prefix" ] || usage
[ "$keeper" -eq 1 ] || [ $# -ge 1 ] || usage
mkdir -p "$(dirname "$prefix")"
prefix=$(cd "$(dirname "$prefix")" && pwd)/$(basename "$prefix")

export WINEPREFIX=$prefix
export HOME=${HOME:-$prefix}
export WINEARCH=win32
export WINEDEBUG=-all
# No Mono or Gecko: nothing here needs them, and their install prompts would block.
export WINEDLLOVERRIDES="mscoree=;mshtml=${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"

setup_lock=$prefix.lock     # held briefly by each caller while it prepares
session_lock=$prefix.session  # held shared while a program runs; the keeper ends only with it
screen_file=$prefix.screen  # "keeper-pid display" while a keeper runs
last_use=$prefix.used       # touched by every caller; the keeper waits for it to age
idle_seconds=3

# The keeper: starts Xvfb and the wineserver, publishes the display, and once no program has
# run for idle_seconds (and none runs now) stops the server and the screen.
if [ "$keeper" -eq 1 ]; then
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  # A server left from an earlier session may hold a desktop on a screen that is gone.
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w || true
  # -displayfd lets Xvfb pick a free display number itself, which a search over lock files
  # (as in xvfb-run -a) cannot do safely when several build trees test at once. pdeathsig
  # ends the screen with its keeper, whichever way the keeper ends.
  setpriv --pdeathsig KILL Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp \
    3>"$tmp/display" 2>"$tmp/xvfb.log" &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [ -s "$tmp/display" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  [ -s "$tmp/display" ] || exit 1
  display=:$(head -n1 "$tmp/display")
  if [ "$window_manager" -eq 1 ]; then
    # A window mapped before the manager has taken the screen would stay without a frame, so
    # the screen is published only once openbox has run its start-up command.
    DISPLAY=$display setpriv --pdeathsig KILL openbox --startup "touch $tmp/wm-ready" \
      >"$tmp/wm.log" 2>&1 &
    for _ in $(seq 100); do
      [ -e "$tmp/wm-ready" ] && break
      sleep 0.1
    done
  fi
  wineserver -p
  echo "$$ $display" >"$screen_file.new"
  mv "$screen_file.new" "$screen_file"

  exec 8>"$session_lock"
  while sleep 1; do
    [ -d "$prefix" ] && kill -0 "$xvfb_pid" 2>/dev/null || break
    if flock -n -x 8; then
      [ "$(($(date +%s) - $(stat -c %Y "$last_use" 2>/dev/null || echo 0)))" -lt "$idle_seconds" ] || break
      flock -u 8
    fi
  done
  # Still holding the session lock exclusively (or the screen is gone): no program runs.
  rm -f "$screen_file"
  wineserver -k >/dev/null 2>&1 || true
  kill "$xvfb_pid" 2>/dev/null || true
  exit 0
fi

exec 9>"$setup_lock"
flock 9

# Create the prefix once. The marker is written only after a complete boot, so a boot that
# was interrupted is redone by the next caller. Descriptors 8 and 9 are closed for every
# Wine process started here, or they would hold our locks for as long as they live.
ready=$prefix/.qm-ready
if [ ! -e "$ready" ]; then
  env -u DISPLAY wineboot -i >"$prefix.boot.log" 2>&1 9>&- || {
    echo "wine-run.sh: wineboot failed for $prefix" >&2
    cat "$prefix.boot.log" >&2
    exit 2
  }
  wineserver -w 9>&-
  touch "$ready"
fi

if [ -n "${DISPLAY:-}" ]; then
  display=$DISPLAY
else
  exec 8>"$session_lock"
  flock -s 8    # waits while a keeper is ending
  keeper_pid=
  [ ! -s "$screen_file" ] || read -r keeper_pid display <"$screen_file" || true
  if [ -z "$keeper_pid" ] || ! kill -0 "$keeper_pid" 2>/dev/null; then
    rm -f "$screen_file"
    touch "$last_use"
    setsid -f "$self" --prefix "$prefix" $([ "$window_manager" -eq 0 ] || echo --window-manager) \
      --keep-screen </dev/null >/dev/null 2>&1 8>&- 9>&-
    for _ in $(seq 150); do
      [ -s "$screen_file" ] && break
      sleep 0.1
    done
    [ -s "$screen_file" ] || { echo "wine-run.sh: no Xvfb screen for $prefix" >&2; exit 2; }
    read -r keeper_pid display <"$screen_file"
  fi
fi
export DISPLAY=$display
touch "$last_use"

# Start the server and the prefix's system processes (services.exe, winedevice.exe, the
# desktop) here, detached from our output, unless they run already. Started by the program's
# own wine call they would inherit its stdout and stderr and keep them open after it ends, and
# CTest would wait for that end of file.
wineserver -p5 </dev/null >/dev/null 2>&1 8>&- 9>&- || true
wine cmd /c exit 0 </dev/null >/dev/null 2>&1 8>&- 9>&- || true
flock -u 9
exec 9>&-

# The program dies with this script (pdeathsig), so a test that times out and is killed
# leaves nothing running. Our shared session lock stays with us, not with the program.
status=0
setpriv --pdeathsig KILL ${runner} "$@" 8>&- || status=$?
exit "$status"
