#!/usr/bin/env bash
# Screenshots of the installer's dialog under Wine and Xvfb for the documentation: at start-up,
# during a run (the installer's test build, which holds its run part-way), after a successful
# run on a copy of the sample game, and after a run in a folder without the game. They are
# taken on a screen of their own with a window manager (openbox), in a Wine prefix of their
# own, so that the dialog has its caption and frame as players see it. Needs the native and
# windows builds.
#   scripts/screenshots.sh [OUT]      (default docs/screenshots)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=${1:-$root/docs/screenshots}
native=${QM_NATIVE_BUILD:-$root/build/native}
build=${QM_WINDOWS_BUILD:-$root/build/windows}
sample=$native/sample

[ -d "$sample/original" ] || { echo "screenshots.sh: no sample game in $sample; build the native preset" >&2; exit 2; }
mkdir -p "$out"
# The folders live on the Wine prefix's drive C, so the dialog shows ordinary Windows paths.
# The prefix is made first if need be (the helper boots it on first use).
prefix=$build/screenshots-wineprefix
"$root/scripts/wine-run.sh" --prefix "$prefix" --window-manager cmd /c exit >/dev/null 2>&1
games=$prefix/drive_c/Games
rm -rf "$games/Quillmoor" "$games/Elsewhere"
mkdir -p "$games/Quillmoor" "$games/Elsewhere"
cp "$sample/original/"* "$games/Quillmoor/"

drive() {
  env -u DISPLAY "$root/scripts/drive-installer.sh" --build "$build" --prefix "$prefix" \
    --window-manager "$@" || true
}
drive "$games/Quillmoor" "$out/startup.png"
drive --mid-run "$games/Quillmoor" "$out/running.png"
drive --patch "$games/Quillmoor" "$out/success.png"
drive --patch "$games/Elsewhere" "$out/failure.png"
rm -rf "$games/Quillmoor" "$games/Elsewhere"
ls -l "$out"/*.png
