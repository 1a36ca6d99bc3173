#!/usr/bin/env bash
# scripts/make-installer.sh refuses translations that the installer could not carry out: one
# altered copy of the second game per case, each with exit code 2, the reason in its message,
# no OUT.exe written and both folders untouched.
#   refusals_test.sh ROOT NATIVE_BUILD WORK
set -uo pipefail
root=$1 native=$2 work=$3
qmarc=$native/bin/qmarc
bash "$root/tests/kit/second_game.sh" "$qmarc" "$work/base" || exit 1

# Rewrites the translated archive from its members, changed by a command run in their folder.
repack() {
  local t=$1 change=$2
  rm -rf "$t/members" && "$qmarc" extract "$t/orvex2e.dat" "$t/members" >/dev/null &&
    "$qmarc" list "$t/orvex2e.dat" | tail -n +2 | sed -E 's/^ +[0-9]+ +[0-9]+ +[0-9]+  //' >"$t/order.txt" &&
    (cd "$t/members" && eval "$change") &&
    "$qmarc" create "$t/orvex2e.dat" "$t/members" --order "$t/order.txt" >/dev/null &&
    rm -rf "$t/members" "$t/order.txt"
}

# what | change made in the case's folder (o: original, t: translated) | part of the message
cases=(
  "a translated file missing|rm t/orvex2e.exe|the translated folder $work/case/t has neither orvex2e.exe nor orvex2.exe: the translated orvex2.exe is missing"
  "a translated file under both names|cp t/tuner_e.exe t/tuner.exe|holds both tuner.exe and tuner_e.exe; it cannot tell which is the translation: keep only one of them"
  "the font missing|rm t/Varnisk.ttf|$work/case/t/Varnisk.ttf is missing"
  "an original file missing|rm o/tuner.exe|$work/case/o/tuner.exe is missing"
  "a member added|repack t 'echo new > extra.txt'|the translated archive adds member extra.txt, which the original has not; the installer rebuilds members in place and cannot add one"
  "a member removed|repack t 'rm tile_3.bin; sed -i /tile_3/d ../order.txt'|the translated archive lacks member tile_3.bin of the original; the installer rebuilds members in place and cannot remove one"
  "a member moved|repack t 'sed -i \"1{h;d};2{G}\" ../order.txt'|the translated archive moves member tile_1.bin (member 1 of the original, member 2 of the translation)"
  "a translated archive that does not open|echo broken > t/orvex2e.dat|$work/case/t/orvex2e.dat does not open as an archive of the game"
  "OUT.exe inside the original folder|out=o/new.exe|lies inside $work/case/o, which is never written"
)
failed=0
for c in "${cases[@]}"; do
  IFS='|' read -r what change message <<<"$c"
  rm -rf "$work/case" && mkdir -p "$work/case" && cp -r "$work/base/original" "$work/case/o" &&
    cp -r "$work/base/translated" "$work/case/t"
  out=out.exe
  (cd "$work/case" && eval "$change") || { echo "FAIL [$what]: could not alter the folder"; failed=1; continue; }
  case $change in out=*) out=${change#out=} ;; esac
  before=$(cd "$work/case" && find o t -type f -print0 | sort -z | xargs -0 sha256sum)
  bash "$root/scripts/make-installer.sh" "$work/case/o" "$work/case/t" "$work/case/$out" >"$work/case.log" 2>&1
  status=$?
  after=$(cd "$work/case" && find o t -type f -print0 | sort -z | xargs -0 sha256sum)
  refusal=$(grep '^make-installer.sh: refused: ' "$work/case.log")
  if [ "$status" -ne 2 ] || ! grep -qF -- "$message" <<<"$refusal" || [ -e "$work/case/$out" ] || [ "$before" != "$after" ]; then
    echo "FAIL [$what]: exit code $status, refusal: ${refusal:-none}"
    tail -n 5 "$work/case.log"
    failed=1
  else
    echo "ok   [$what]: $refusal"
  fi
done
exit "$failed"
