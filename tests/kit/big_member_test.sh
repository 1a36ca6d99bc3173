#!/usr/bin/env bash
# A game whose translation rewrites a member of the largest size a rebuilt member may have,
# 134,217,728 bytes (128 MiB) before and after, through scripts/make-installer.sh: it must be
# built and proven (the installer under Wine in its window, the Linux program, the web page).
# Then the release's console program patches two more copies under Wine, on one thread and on
# eight: both succeed, their outputs are the translation's byte for byte, and the peak memory of
# each is printed (the work in flight that threads hold is bounded by the encoder's own budget,
# which the core's tests check).
#   big_member_test.sh ROOT NATIVE_BUILD WORK
set -euo pipefail
export LC_ALL=C
root=$1 native=$2 work=$3
qmarc=$native/bin/qmarc
translations=$root/build/translations
fail() { echo "FAIL: $*" >&2; exit 1; }
member=134217728

rm -rf "$work" && mkdir -p "$work/game/original/members" "$work/game/translated/members" "$work/out"
game=$work/game
# The member: numbered lines, cut at the size; its translation changes bytes in place in every
# line that begins 1234 or 98765 (about 45,000 bytes, in runs all through the member).
{ seq 1 20000000 || true; } | head -c $member >"$game/original/members/movie.bin" # seq stops at the cut
sed 's/^1234/ABCD/; s/^98765/XYZWV/' "$game/original/members/movie.bin" >"$game/translated/members/movie.bin"
[ "$(stat -c %s "$game/translated/members/movie.bin")" -eq $member ] || fail "the translated member is not $member bytes"
seq 1 300 | sed 's/^/note line /' >"$game/original/members/notes.txt"
cp "$game/original/members/notes.txt" "$game/translated/members/"
"$qmarc" create "$game/original/orvex2.dat" "$game/original/members" >/dev/null
"$qmarc" create "$game/translated/orvex2e.dat" "$game/translated/members" >/dev/null
rm -rf "$game/original/members" "$game/translated/members"
seq 1 700 | sed 's/^/MZ setup tool /' >"$game/original/tuner.exe"
sed 's/setup tool/outil de reglage/' "$game/original/tuner.exe" >"$game/translated/tuner_e.exe"
seq 1 3000 | sed 's/^/MZ game program /' >"$game/original/orvex2.exe"
sed '100,140s/game program/programme du jeu/' "$game/original/orvex2.exe" >"$game/translated/orvex2e.exe"
seq 1 900 | sed 's/^/font outline /' >"$game/translated/Varnisk.ttf"

status=0
bash "$root/scripts/make-installer.sh" "$game/original" "$game/translated" "$work/out/big.exe" \
  >"$work/kit.txt" 2>&1 || status=$?
[ "$status" -eq 0 ] || { cat "$work/kit.txt"; fail "make-installer.sh exited with $status"; }
grep '^proven: ' "$work/kit.txt"
[ "$(grep -c '^proven: ' "$work/kit.txt")" -eq 3 ] || fail "the release was not proven three ways"

for threads in 1 8; do
  copy=$work/threads-$threads
  mkdir -p "$copy" && cp "$game/original"/* "$copy/"
  status=0
  env -u DISPLAY QM_THREADS=$threads /usr/bin/time -f '%M %e' -o "$work/time-$threads" \
    bash "$root/scripts/wine-run.sh" --prefix "$translations/wineprefix" "$work/out/big-check.exe" \
    "Z:$copy" >"$work/run-$threads.txt" 2>&1 || status=$?
  [ "$status" -eq 0 ] || { tr -d '\r' <"$work/run-$threads.txt"; fail "big-check.exe on $threads threads exited with $status"; }
  for f in orvex2e.dat tuner_e.exe orvex2e.exe Varnisk.ttf; do
    cmp -s "$copy/$f" "$game/translated/$f" || fail "big-check.exe on $threads threads wrote another $f"
  done
  read -r kib seconds <"$work/time-$threads"
  echo "big-check.exe under Wine, $threads thread(s): patched in $seconds s, peak $kib KiB"
  rm -rf "$copy"
done
echo "peak on 8 threads against 1: $(($(cut -d' ' -f1 "$work/time-8") - $(cut -d' ' -f1 "$work/time-1"))) KiB"
# The game and the release are large; the logs stay.
rm -rf "$game" "$work/out"
echo "PASS"
