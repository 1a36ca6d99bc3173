#!/usr/bin/env bash
# scripts/make-installer.sh on the second game, end to end: exit code 0 and the proof; both
# programs written, the console one with the second game's manifest (its check passes on the
# game under Wine); the translated folder under the game's own names gives make_payload the same
# payload; the two folders and the sample game's builds are unchanged afterwards.
#   make_installer_test.sh ROOT NATIVE_BUILD WORK
set -euo pipefail
root=$1 native=$2 work=$3
qmarc=$native/bin/qmarc
make_payload=$native/bin/make_payload
fail() { echo "FAIL: $*" >&2; exit 1; }

bash "$root/tests/kit/second_game.sh" "$qmarc" "$work/game"
mkdir -p "$work/out"
digests() { find "$@" -type f -print0 | sort -z | xargs -0 sha256sum; }
# The sample game, its payload, and the sample's Windows programs when they were built.
sample_builds=("$native/sample" "$native/payload")
for f in "$root"/build/windows/bin/{quillmoor_patch,qmpatch}.exe; do
  [ ! -f "$f" ] || sample_builds+=("$f")
done
before=$(digests "$work/game" "${sample_builds[@]}")

status=0
bash "$root/scripts/make-installer.sh" "$work/game/original" "$work/game/translated" "$work/out/second.exe" \
  >"$work/report.txt" 2>&1 || status=$?
cat "$work/report.txt"
[ "$status" -eq 0 ] || fail "make-installer.sh exited with $status"
grep -qx "proven: the installer turns $work/game/original into $work/game/translated" "$work/report.txt" ||
  fail "no proven line"
grep -Eq '^orvex2.dat +-> orvex2e.dat +11 members: 3 rebuilt' "$work/report.txt" || fail "member counts not reported"
for exe in second.exe qmpatch.exe; do
  [ -f "$work/out/$exe" ] || fail "$exe not written"
  grep -Eq "^$exe +$(stat -c %s "$work/out/$exe") bytes  SHA-256 $(sha256sum <"$work/out/$exe" | cut -c1-64)\$" \
    "$work/report.txt" || fail "$exe: size and SHA-256 not reported as they are"
done
[ ! -e "$work/out/second.exe.unproven" ] || fail "an unproven installer was left"

# The console program carries this game's manifest: eleven members, all found as they are.
kit=$(sed -n 's/^(.*; build folder \(.*\))$/\1/p' "$work/report.txt")
rm -rf "$work/check" && mkdir -p "$work/check" && cp "$work/game/original"/* "$work/check/"
check_status=0
env -u DISPLAY bash "$root/scripts/wine-run.sh" --prefix "$kit/windows/wineprefix" "$work/out/qmpatch.exe" \
  --check "Z:$work/check" >"$work/check.txt" 2>&1 || check_status=$?
tr -d '\r' <"$work/check.txt" >"$work/check.unix.txt"
cat "$work/check.unix.txt"
[ "$check_status" -eq 0 ] || fail "qmpatch.exe --check exited with $check_status"
[ "$(grep -c '^orvex2.dat:.* ok$' "$work/check.unix.txt")" -eq 11 ] || fail "the check did not list the 11 members"
grep -q '^orvex2.dat:Credits Roll.TXT  *3852  *3852  ok$' "$work/check.unix.txt" || fail "no row for Credits Roll.TXT"

# The translated folder under the game's own names: the same payload.
rm -rf "$work/own" && cp -r "$work/game/translated" "$work/own"
mv "$work/own/tuner_e.exe" "$work/own/tuner.exe"
mv "$work/own/orvex2e.exe" "$work/own/orvex2.exe"
mv "$work/own/orvex2e.dat" "$work/own/orvex2.dat"
"$make_payload" "$work/game/original" "$work/own" "$work/own-payload" >/dev/null
for f in payload.bin payload.cpp manifest.cpp; do
  cmp -s "$kit/payload/$f" "$work/own-payload/$f" || fail "$f differs when the translated files keep the game's names"
done

# A proof that fails: the installer's run cannot start (Wine does not start a program), so
# nothing is written. Exit code 1, each file reported as not written, the installer kept as
# OUT.exe.unproven with its size and SHA-256, and neither OUT.exe nor qmpatch.exe written.
rm -rf "$work/out-unproven"
mkdir -p "$work/nowine" "$work/out-unproven"
printf '#!/bin/sh\necho "no wine" >&2\nexit 1\n' >"$work/nowine/wine"
chmod +x "$work/nowine/wine"
status=0
PATH=$work/nowine:$PATH bash "$root/scripts/make-installer.sh" "$work/game/original" "$work/game/translated" \
  "$work/out-unproven/second.exe" >"$work/unproven.txt" 2>&1 || status=$?
cat "$work/unproven.txt"
[ "$status" -eq 1 ] || fail "a failed proof exited with $status, not 1"
unproven=$work/out-unproven/second.exe.unproven
[ -f "$unproven" ] || fail "no OUT.exe.unproven"
cmp -s "$unproven" "$work/out/second.exe" || fail "the unproven installer is not the one that was built"
[ ! -e "$work/out-unproven/second.exe" ] && [ ! -e "$work/out-unproven/qmpatch.exe" ] ||
  fail "a program was written although the proof failed"
grep -Eq "^second.exe.unproven +$(stat -c %s "$unproven") bytes  SHA-256 $(sha256sum <"$unproven" | cut -c1-64)\$" \
  "$work/unproven.txt" || fail "the unproven installer's size and SHA-256 not reported"
for f in tuner_e.exe orvex2e.exe orvex2e.dat Varnisk.ttf; do
  grep -qx "not proven: $f was not written" "$work/unproven.txt" || fail "$f not reported as not written"
done
! grep -q '^proven:' "$work/unproven.txt" || fail "a failed proof was reported as proven"

after=$(digests "$work/game" "${sample_builds[@]}")
[ "$before" = "$after" ] || fail "the game folders or the sample game's builds changed"
echo "make-installer.sh made and proved the installer of the second game"
