#!/usr/bin/env bash
# Screenshots of the installer's dialog under Wine and Xvfb for the documentation: at start-up,
# after a successful run on a copy of the sample game, and after a run in a folder without the
# game. Needs the native and windows builds.
#   scripts/screenshots.sh [OUT]      (default docs/screenshots)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=${1:-$root/docs/screenshots}
native=${QM_NATIVE_BUILD:-$root/build/native}
build=${QM_WINDOWS_BUILD:-$root/build/windows}
sample=$native/sample

[ -d "$sample/original" ] || { echo "screenshots.sh: no sample game in $sample; build the native preset" >&2; exit 2; }
mkdir -p "$out"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/start" "$scratch/game" "$scratch/empty"
cp "$sample/original/"* "$scratch/game/"

drive() { "$root/scripts/drive-installer.sh" --build "$build" "$@" || true; }
drive "$scratch/start" "$out/startup.png"
drive --patch "$scratch/game" "$out/success.png"
drive --patch "$scratch/empty" "$out/failure.png"
ls -l "$out"/*.png
