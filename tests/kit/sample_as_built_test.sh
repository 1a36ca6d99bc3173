#!/usr/bin/env bash
# Without a texts file the kit changes nothing of the programs: its release for the sample game
# holds the Windows build's own installer and console program, byte for byte.
#   sample_as_built_test.sh ROOT WINDOWS_BUILD WORK
set -euo pipefail
root=$1 windows=$2 work=$3
sample=$root/build/native/sample
rm -rf "$work" && mkdir -p "$work"
status=0
bash "$root/scripts/make-installer.sh" "$sample/original" "$sample/translated" "$work/sample.exe" >"$work/report.txt" 2>&1 ||
  status=$?
cat "$work/report.txt"
[ "$status" -eq 0 ] || { echo "FAIL: the kit exited with $status"; exit 1; }
failed=0
for pair in "sample.exe quillmoor_patch.exe" "sample-check.exe qmpatch.exe"; do
  read -r released built <<<"$pair"
  if cmp "$work/$released" "$windows/bin/$built"; then
    echo "ok   $released is $windows/bin/$built"
  else
    echo "FAIL: $released is not $windows/bin/$built"
    failed=1
  fi
done
exit "$failed"
