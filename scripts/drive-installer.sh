#!/usr/bin/env bash
# Runs the installer under Wine in FOLDER through the project's driver, prints what its dialog
# shows, and saves a screenshot of the dialog; --patch presses Patch and waits for the run to
# end first. Exits with the installer's exit code.
#   drive-installer.sh [--build DIR] [--patch] FOLDER SHOT.png
# DIR is the windows build (default build/windows). Without a DISPLAY it runs on its own Xvfb.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$root/build/windows
patch=()
while [ $# -gt 2 ]; do
  case $1 in
    --build) build=$(cd "$2" && pwd); shift 2 ;;
    --patch) patch=(--patch); shift ;;
    *) break ;;
  esac
done
if [ $# -ne 2 ]; then
  echo "usage: drive-installer.sh [--build DIR] [--patch] FOLDER SHOT.png" >&2
  exit 2
fi
folder=$(cd "$1" && pwd)
shot=$(mkdir -p "$(dirname "$2")" && cd "$(dirname "$2")" && pwd)/$(basename "$2")

installer=$build/bin/quillmoor_patch.exe
driver=$build/tests/win32/installer_driver.exe
for f in "$installer" "$driver"; do
  [ -f "$f" ] || { echo "drive-installer.sh: $f is missing; build the windows preset first" >&2; exit 2; }
done

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s '-screen 0 1024x768x24' "$0" --build "$build" "${patch[@]}" "$folder" "$shot"
fi

# Wine names a folder inside the prefix's drive C by its Windows name, any other through Z:.
drive_c=$build/wineprefix/drive_c
case $folder in
  "$drive_c"/*) windows_folder="C:${folder#"$drive_c"}" ;;
  *) windows_folder="Z:$folder" ;;
esac

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# The driver holds the dialog open until this file exists, so the picture can be taken.
hold=$tmp/taken
"$root/scripts/wine-run.sh" --prefix "$build/wineprefix" "$driver" "Z:$installer" "${windows_folder//\//\\}" \
  "${patch[@]}" --hold "Z:$hold" >"$tmp/driver.out" 2>&1 &
pid=$!
for _ in $(seq 6000); do
  grep -q '^holding' "$tmp/driver.out" 2>/dev/null && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if grep -q '^holding' "$tmp/driver.out"; then
  sleep 0.5 # let the last paint reach the screen
  geometry=$(xdotool search --name 'Quillmoor English Patch Installation' getwindowgeometry --shell 2>/dev/null | head -n 5 || true)
  crop=()
  if [ -n "$geometry" ]; then
    eval "$geometry"
    crop=(-crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage)
  fi
  import -window root "${crop[@]}" "$shot"
  echo "screenshot: $shot"
else
  echo "drive-installer.sh: the dialog was never held open; no screenshot" >&2
fi
touch "$hold"
status=0
wait "$pid" || status=$?
# Let the prefix's Wine server (and the desktop process bound to this display) end before the
# display goes, so the next program in this prefix does not meet a desktop without a screen.
WINEPREFIX=$build/wineprefix wineserver -w 2>/dev/null || true
tr -d '\r' <"$tmp/driver.out"
exit "$status"
