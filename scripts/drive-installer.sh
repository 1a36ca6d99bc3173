#!/usr/bin/env bash
# Runs the installer under Wine in FOLDER through the project's driver, prints what its dialog
# shows, and saves a screenshot of the dialog; --patch presses Patch and waits for the run to
# end first; --mid-run takes the picture during a run instead, with the installer's test build,
# which holds its run part-way. Exits with the installer's exit code.
#   drive-installer.sh [--build DIR] [--prefix WINEPREFIX] [--window-manager]
#                      [--patch | --mid-run] FOLDER SHOT.png
# DIR is the windows build (default build/windows), WINEPREFIX the Wine prefix (default
# DIR/wineprefix). Without a DISPLAY it runs on the prefix's own screen (scripts/wine-run.sh),
# which --window-manager gives a window manager if the screen is made by this call.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$root/build/windows
prefix=
patch=()
window_manager=()
while [ $# -gt 2 ]; do
  case $1 in
    --build) build=$(cd "$2" && pwd); shift 2 ;;
    --prefix) prefix=$2; shift 2 ;;
    --window-manager) window_manager=(--window-manager); shift ;;
    --patch | --mid-run) patch=("$1"); shift ;;
    *) break ;;
  esac
done
if [ $# -ne 2 ]; then
  echo "usage: drive-installer.sh [--build DIR] [--prefix WINEPREFIX] [--window-manager]" \
    "[--patch | --mid-run] FOLDER SHOT.png" >&2
  exit 2
fi
prefix=${prefix:-$build/wineprefix}
mkdir -p "$(dirname "$prefix")"
prefix=$(cd "$(dirname "$prefix")" && pwd)/$(basename "$prefix")
folder=$(cd "$1" && pwd)
shot=$(mkdir -p "$(dirname "$2")" && cd "$(dirname "$2")" && pwd)/$(basename "$2")

installer=$build/bin/quillmoor_patch.exe
[ "${patch[*]}" != --mid-run ] || installer=$build/tests/win32/quillmoor_patch_held.exe
driver=$build/tests/win32/installer_driver.exe
for f in "$installer" "$driver"; do
  [ -f "$f" ] || { echo "drive-installer.sh: $f is missing; build the windows preset first" >&2; exit 2; }
done

# The screenshot tools need the screen that the Wine programs use: without a DISPLAY, the whole
# script runs inside the Wine wrapper, which provides the prefix's own screen.
if [ -z "${DISPLAY:-}" ]; then
  exec "$root/scripts/wine-run.sh" --prefix "$prefix" "${window_manager[@]}" --script "$0" \
    --build "$build" --prefix "$prefix" "${patch[@]}" "$folder" "$shot"
fi

# Wine names a folder inside the prefix's drive C by its Windows name, any other through Z:.
drive_c=$prefix/drive_c
case $folder in
  "$drive_c"/*) windows_folder="C:${folder#"$drive_c"}" ;;
  *) windows_folder="Z:$folder" ;;
esac

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# The driver holds the dialog open until this file exists, so the picture can be taken.
hold=$tmp/taken
"$root/scripts/wine-run.sh" --prefix "$prefix" "$driver" "Z:$installer" "${windows_folder//\//\\}" \
  "${patch[@]}" --hold "Z:$hold" >"$tmp/driver.out" 2>&1 &
pid=$!
for _ in $(seq 6000); do
  grep -q '^holding' "$tmp/driver.out" 2>/dev/null && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if grep -q '^holding' "$tmp/driver.out"; then
  sleep 0.5 # let the last paint reach the screen
  # The dialog with the frame a window manager drew around it, if any; else the whole screen.
  window=$(xdotool search --name 'Quillmoor English Patch Installation' 2>/dev/null | head -n 1 || true)
  if [ -n "$window" ]; then
    import -frame -window "$window" "$shot"
  else
    import -window root "$shot"
  fi
  echo "screenshot: $shot"
else
  echo "drive-installer.sh: the dialog was never held open; no screenshot" >&2
fi
touch "$hold"
status=0
wait "$pid" || status=$?
tr -d '\r' <"$tmp/driver.out"
exit "$status"
