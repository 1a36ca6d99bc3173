#!/usr/bin/env bash
# scripts/make-installer.sh as a translator uses it over a day, on the second game:
# - a first run with build/translations removed: exit 0, the proof, the release folder (the
#   installer; the console program with this game's manifest, at most 300 KB besides its
#   payload, whose check passes under Wine; the Linux program, static, at most 1 MB besides its
#   payload; the web page's folder, proven in headless Chromium, its module at most 150 KB
#   besides its payload; the players' text; a checksum
#   list that sha256sum -c accepts), each file reported with its size and SHA-256;
# - a second run after one member changed: what it rebuilt, its time against the first's and
#   the disk it added, printed; the release replaced;
# - the first inputs again into another folder: every release file byte for byte the first's;
# - the sample game with a texts file, into the same folder under another name: its lines in
#   the installer's log at start-up, the first release's files unchanged;
# - a translation that changes nothing: proven, with a warning;
# - a proof that fails in the folder of a release: exit 1, the earlier release removed, the
#   installer kept as STEM.exe.unproven;
# - an installer whose payload was damaged after building: its proof fails, exit 1;
# - the translated folder under the game's own names gives make_payload the same payload;
# - the key folders and the delta cache pruned to what the three latest runs used;
# - the sample game as the second game: a first run from nothing, a second after one member
#   changed, their figures printed; the original folder and the sample game's builds are
#   unchanged afterwards.
#   make_installer_test.sh ROOT NATIVE_BUILD WORK
set -euo pipefail
root=$1 native=$2 work=$3
qmarc=$native/bin/qmarc
make_payload=$native/bin/make_payload
translations=$root/build/translations
fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$work" && mkdir -p "$work/out" "$work/again"
bash "$root/tests/kit/second_game.sh" "$qmarc" "$work/game"
digests() { find "$@" -type f -print0 | sort -z | xargs -0 sha256sum; }
sha() { sha256sum <"$1" | cut -c1-64; }
# The sample game, its payload, and the sample's Windows programs when they were built.
sample_builds=("$native/sample" "$native/payload")
for f in "$root"/build/windows/bin/{quillmoor_patch,qmpatch}.exe; do
  [ ! -f "$f" ] || sample_builds+=("$f")
done
before=$(digests "$work/game/original" "${sample_builds[@]}")

kit() { # OUT REPORT [TRANSLATED [ORIGINAL]]: runs the kit (on the second game), the report kept
  local status=0
  bash "$root/scripts/make-installer.sh" "${4:-$work/game/original}" "${3:-$work/game/translated}" "$1" >"$2" 2>&1 ||
    status=$?
  cat "$2"
  return "$status"
}
# A release as the report names it: every file listed with its size and SHA-256, and the list
# accepted by sha256sum -c.
web_files=(index.html page.css page.js qmpage.js qmpage.wasm worker.js)
check_release() { # DIR STEM REPORT
  local name
  for name in "$2.exe" "$2-check.exe" "$2-linux" "$2-players.txt" "$2.sha256" "${web_files[@]/#/$2-web/}"; do
    [ -f "$1/$name" ] || fail "$name not written"
    grep -Eq "^$name +$(stat -c %s "$1/$name") bytes  SHA-256 $(sha "$1/$name")\$" "$3" ||
      fail "$name: size and SHA-256 not reported as they are"
  done
  [ "$(cut -c67- "$1/$2.sha256" | tr '\n' ' ')" = "$2-check.exe $2-linux $2-players.txt ${web_files[*]/#/$2-web/} $2.exe " ] ||
    fail "$2.sha256 does not list the other files of the release"
  (cd "$1" && sha256sum -c --quiet "$2.sha256") || fail "sha256sum -c $2.sha256 failed"
  grep -qx "proven: $2-linux turns .* into .*, its names and upper-case ones" "$3" || fail "$2-linux not proven"
  grep -qx "proven: $2-web writes what $2-linux writes, in headless Chromium, downloaded and into a folder" "$3" ||
    fail "$2-web not proven"
  [ ! -e "$1/$2.exe.unproven" ] || fail "an unproven installer was left"
}
elapsed() { echo $(($(date +%s%N) / 1000000)); }
build_bytes() { du -sb "$root/build" | cut -f1; }
# kit, timed: sets ran_ms and added (the bytes it added to build/).
timed_kit() {
  local t d
  d=$(build_bytes) t=$(elapsed)
  kit "$@" || return
  ran_ms=$(($(elapsed) - t)) added=$(($(build_bytes) - d))
}
# Packs ARCHIVE again with a line added to one member, the members in their order (and left in
# DIR).
change_member() { # ARCHIVE DIR MEMBER LINE
  rm -rf "$2" && "$qmarc" extract "$1" "$2" >/dev/null
  "$qmarc" list "$1" | tail -n +2 | sed -E 's/^ +[0-9]+ +[0-9]+ +[0-9]+  //' >"$2.order"
  printf '%s\n' "$4" >>"$2/$3"
  "$qmarc" create "$1" "$2" --order "$2.order" >/dev/null
}
# What a second run rebuilt (the payload's objects and the links; nothing of the core or the
# installer), and the figures of the first and second runs.
second_run_figures() { # WHAT SECOND_REPORT FIRST_MS FIRST_ADDED SECOND_MS SECOND_ADDED
  local folder
  folder=$(sed -n 's/^(.*; build folder \(.*\))$/\1/p' "$2")
  echo "$1, second run rebuilt:"
  grep -E '^\[[1-9][0-9]*/[0-9]+\] ' "$folder/build.log" | sed 's/^/  /'
  ! grep -E '^\[[0-9]+/[0-9]+\] Building' "$folder/build.log" | grep -Ev 'build/translations/current/' ||
    fail "$1: the second run rebuilt more than what depends on the payload"
  printf '%s: first run %d.%03d s, %d bytes added to build; second run %d.%03d s (%d%% of the first), %d bytes added\n' \
    "$1" $(($3 / 1000)) $(($3 % 1000)) "$4" $(($5 / 1000)) $(($5 % 1000)) $((100 * $5 / $3)) "$6"
}

# --- First run, from nothing but the native build.
rm -rf "$translations"
timed_kit "$work/out/second.exe" "$work/first.txt" || fail "the first run exited with $?"
first_ms=$ran_ms first_added=$added
grep -qx "proven: the installer turns $work/game/original into $work/game/translated" "$work/first.txt" ||
  fail "no proven line"
grep -Eq '^orvex2.dat +-> orvex2e.dat +11 members: 3 rebuilt' "$work/first.txt" || fail "member counts not reported"
[ "$(grep -c '^make-installer.sh: ' "$work/first.txt")" -eq 8 ] || fail "not one line per step before the report"
check_release "$work/out" second "$work/first.txt"
cp -r "$work/out" "$work/first"
# The console program is lean: at most 300 KB besides the payload it carries (this game's
# manifest is a few hundred bytes).
kit_folder=$(sed -n 's/^(.*; build folder \(.*\))$/\1/p' "$work/first.txt")
code=$(($(stat -c %s "$work/out/second-check.exe") - $(stat -c %s "$kit_folder/payload/payload.bin")))
echo "second-check.exe: $code bytes besides the payload"
[ "$code" -le $((300 * 1024)) ] || fail "second-check.exe holds $code bytes besides its payload, more than 300 KB"
# The Linux program starts anywhere: no shared library, no interpreter; and it stays within 1 MB
# besides its payload, though it carries its C library.
linux=$work/out/second-linux
[ -x "$linux" ] && ! readelf -l "$linux" | grep -q INTERP && ! readelf -d "$linux" 2>/dev/null | grep -q NEEDED ||
  fail "second-linux is not a static executable"
code=$(($(stat -c %s "$linux") - $(stat -c %s "$kit_folder/payload/payload.bin")))
echo "second-linux: $code bytes besides the payload"
[ "$code" -le $((1024 * 1024)) ] || fail "second-linux holds $code bytes besides its payload, more than 1 MB"

# The web page's module stays within 150 KB besides its payload.
code=$(($(stat -c %s "$work/out/second-web/qmpage.wasm") - $(stat -c %s "$kit_folder/payload/payload.bin")))
echo "second-web/qmpage.wasm: $code bytes besides the payload"
[ "$code" -le $((150 * 1024)) ] || fail "second-web/qmpage.wasm holds $code bytes besides its payload, more than 150 KB"

# The players' text: Windows line ends, and the game files it needs with their sizes and SHA-256.
players=$work/out/second-players.txt
[ "$(grep -c $'\r$' "$players")" -eq "$(wc -l <"$players")" ] || fail "the players' text has lines without CR LF"
for f in tuner.exe orvex2.exe orvex2.dat; do
  grep -Eq "^  $f +$(stat -c %s "$work/game/original/$f") bytes  SHA-256 $(sha "$work/game/original/$f")"$'\r$' \
    "$players" || fail "the players' text does not name $f with its size and SHA-256"
done
grep -q "certutil -hashfile second.exe SHA256" "$players" && grep -q "sha256sum -c second.sha256" "$players" &&
  grep -q "second-check.exe --check" "$players" || fail "the players' text does not say how to check"
grep -q "chmod +x second-linux" "$players" && grep -q "\./second-linux" "$players" ||
  fail "the players' text does not say how to run second-linux"
grep -q "^second-web is the same patch as a web page" "$players" || fail "the players' text does not name second-web"

# The console program carries this game's manifest: eleven members, all found as they are.
rm -rf "$work/check" && mkdir -p "$work/check" && cp "$work/game/original"/* "$work/check/"
check_status=0
env -u DISPLAY bash "$root/scripts/wine-run.sh" --prefix "$translations/wineprefix" "$work/out/second-check.exe" \
  --check "Z:$work/check" >"$work/check.txt" 2>&1 || check_status=$?
tr -d '\r' <"$work/check.txt" >"$work/check.unix.txt"
cat "$work/check.unix.txt"
[ "$check_status" -eq 0 ] || fail "second-check.exe --check exited with $check_status"
[ "$(grep -c '^orvex2.dat:.* ok$' "$work/check.unix.txt")" -eq 11 ] || fail "the check did not list the 11 members"
grep -q '^orvex2.dat:Credits Roll.TXT  *3852  *3852  ok$' "$work/check.unix.txt" || fail "no row for Credits Roll.TXT"

# --- Second run: one member of the translation changed.
cp -r "$work/game/translated" "$work/translated-first"
# The delta cache holds a member's delta under the SHA-256 of its two contents.
rm -rf "$work/original-members" && "$qmarc" extract "$work/game/original/orvex2.dat" "$work/original-members" >/dev/null
menu_entry() { echo "$(sha "$work/original-members/menu.txt")-$(sha "$1").delta"; }
rm -rf "$work/first-members" && "$qmarc" extract "$work/translated-first/orvex2e.dat" "$work/first-members" >/dev/null
change_member "$work/game/translated/orvex2e.dat" "$work/members" menu.txt "voce del menu aggiunta"
first_menu=$(menu_entry "$work/first-members/menu.txt") second_menu=$(menu_entry "$work/members/menu.txt")
translated_before=$(digests "$work/game/translated")
timed_kit "$work/out/second.exe" "$work/second.txt" || fail "the second run exited with $?"
[ "$translated_before" = "$(digests "$work/game/translated")" ] || fail "the run changed the translated folder"
check_release "$work/out" second "$work/second.txt"
! cmp -s "$work/out/second.exe" "$work/first/second.exe" || fail "the second run did not replace the installer"
second_run_figures "second game" "$work/second.txt" "$first_ms" "$first_added" "$ran_ms" "$added"
kit_folder=$(sed -n 's/^(.*; build folder \(.*\))$/\1/p' "$work/second.txt")
cache=("$translations"/deltas/*)
[ ${#cache[@]} -eq 1 ] && [ -f "$cache/$first_menu" ] && [ -f "$cache/$second_menu" ] ||
  fail "the delta cache does not hold menu.txt's deltas of both runs"
echo "delta cache: $(find "$cache" -type f | wc -l) deltas, $(du -sb "$cache" | cut -f1) bytes"

# --- The first inputs again, into another folder: the same release, file by file.
kit "$work/again/second.exe" "$work/again.txt" "$work/translated-first" || fail "the run again exited with $?"
for f in second.exe second-check.exe second-linux second-players.txt second.sha256 "${web_files[@]/#/second-web/}"; do
  cmp -s "$work/again/$f" "$work/first/$f" || fail "$f differs from the first run's"
done

# --- The sample game with a texts file, into the first folder under another name; the second
# game's release stays as it was.
cp -r "$native/sample/translated" "$work/texts"
printf '%s\r\n' "Quillmoor: edizione italiana 0.9 per v1.00a" "Traduzione: Lucia \"Lu\" Ferri" \
  'Revisione: C:\giochi e amici' >"$work/texts/installer-texts.txt"
released=$(digests "$work/out")
kit "$work/out/texts.exe" "$work/texts.txt" "$work/texts" "$native/sample/original" ||
  fail "the sample game with a texts file exited with $?"
check_release "$work/out" texts "$work/texts.txt"
[ "$(digests "$work/out" | grep ' .*/second[.-]')" = "$released" ] || fail "another stem's run changed second's release"
log=$(sed -n '/^--- log ---$/,/^--- end of log ---$/p' "$work/texts.txt" | sed -n 2,6p)
[ "$log" = "$(printf '%s\n' "Quillmoor: edizione italiana 0.9 per v1.00a" "" "Traduzione: Lucia \"Lu\" Ferri" \
  'Revisione: C:\giochi e amici' "")" ] || fail "the installer's start-up text is not the texts file's: $log"
head -n 1 "$work/out/texts-players.txt" | grep -qx $'Quillmoor: edizione italiana 0.9 per v1.00a\r' ||
  fail "the players' text does not open with the title"

# A translation that changes nothing: proven, and a warning says so.
rm -rf "$work/nothing" && mkdir -p "$work/nothing" && cp "$work/game/original"/* "$work/nothing/" &&
  cp "$work/game/translated/Varnisk.ttf" "$work/nothing/"
kit "$work/again/same.exe" "$work/nothing.txt" "$work/nothing" || fail "a translation that changes nothing exited with $?"
grep -q "^make-installer.sh: warning: the translation changes none of the game's files" "$work/nothing.txt" ||
  fail "no warning for a translation that changes nothing"

# --- A proof that fails, in the release's folder: the installer's run cannot start (Wine does
# not start a program), so nothing is written. Exit code 1, each file reported as not written,
# the earlier release removed, the installer kept as STEM.exe.unproven with its size and SHA-256.
rm -rf "$work/out-unproven" && cp -r "$work/out" "$work/out-unproven"
mkdir -p "$work/nowine"
printf '#!/bin/sh\necho "no wine" >&2\nexit 1\n' >"$work/nowine/wine"
chmod +x "$work/nowine/wine"
status=0
PATH=$work/nowine:$PATH kit "$work/out-unproven/second.exe" "$work/unproven.txt" || status=$?
[ "$status" -eq 1 ] || fail "a failed proof exited with $status, not 1"
unproven=$work/out-unproven/second.exe.unproven
[ -f "$unproven" ] || fail "no STEM.exe.unproven"
cmp -s "$unproven" "$work/out/second.exe" || fail "the unproven installer is not the one that was built"
for f in second.exe second-check.exe second-linux second-web second-players.txt second.sha256; do
  [ ! -e "$work/out-unproven/$f" ] || fail "the earlier $f was left although the proof failed"
done
grep -q "^make-installer.sh: removed the earlier release's second.sha256 second.exe second-check.exe second-linux second-web second-players.txt" \
  "$work/unproven.txt" || fail "the removal of the earlier release not reported"
[ -f "$work/out-unproven/texts.exe" ] || fail "a failed run of one stem removed another's"
grep -Eq "^second.exe.unproven +$(stat -c %s "$unproven") bytes  SHA-256 $(sha "$unproven")\$" \
  "$work/unproven.txt" || fail "the unproven installer's size and SHA-256 not reported"
for f in tuner_e.exe orvex2e.exe orvex2e.dat Varnisk.ttf; do
  grep -qx "not proven: $f was not written" "$work/unproven.txt" || fail "$f not reported as not written"
done
! grep -q '^proven:' "$work/unproven.txt" || fail "a failed proof was reported as proven"

# --- An installer whose payload was damaged after it was built, as a bad sector in the build
# tree would damage it: the same inputs again link nothing anew, so the proof runs the damaged
# program. It refuses before it writes anything, and the proof fails: exit 1, the installer
# kept as STEM.exe.unproven, the run's line about the damage in the driver's log.
built=$translations/windows/bin/quillmoor_patch.exe
at=$(grep -boa 'tile_1.bin' "$built" | head -n 1 | cut -d: -f1)
[ -n "$at" ] || fail "no member name of the payload found in the built installer"
printf 'T' | dd of="$built" bs=1 seek="$at" conv=notrunc status=none
rm -rf "$work/out-damaged" && mkdir -p "$work/out-damaged"
status=0
kit "$work/out-damaged/second.exe" "$work/damaged.txt" || status=$?
damaged_folder=$(sed -n 's/.*; build folder \(.*\))$/\1/p' "$work/damaged.txt")
# The next run links the installer anew.
rm -f "$built"
[ "$status" -eq 1 ] || fail "the proof of an installer damaged after building exited with $status, not 1"
[ -f "$work/out-damaged/second.exe.unproven" ] && [ ! -e "$work/out-damaged/second.exe" ] ||
  fail "a damaged installer was not kept as unproven"
grep -q "This installer is damaged and wrote nothing" "$damaged_folder/proof/driver.log" ||
  fail "the damaged installer's run did not say so (driver log: $damaged_folder/proof/driver.log)"
! grep -q '^proven:' "$work/damaged.txt" || fail "a damaged installer was reported as proven"

# --- The translated folder under the game's own names: the same payload.
rm -rf "$work/own" && cp -r "$work/game/translated" "$work/own"
mv "$work/own/tuner_e.exe" "$work/own/tuner.exe"
mv "$work/own/orvex2e.exe" "$work/own/orvex2.exe"
mv "$work/own/orvex2e.dat" "$work/own/orvex2.dat"
"$make_payload" "$work/game/original" "$work/own" "$work/own-payload" >/dev/null
for f in payload.bin payload.cpp manifest.cpp; do
  cmp -s "$kit_folder/payload/$f" "$work/own-payload/$f" || fail "$f differs when the translated files keep the game's names"
done

# Only the three most recent key folders are kept (five translations were built, the last one
# the second run's again), and only the deltas that their runs used: the first run's menu.txt
# went with its folder.
[ "$(find "$translations" -mindepth 1 -maxdepth 1 -name '????????????????' | wc -l)" -eq 3 ] ||
  fail "old key folders were not pruned"
[ "$(echo "$translations"/deltas/*)" = "$cache" ] && [ ! -e "$cache/$first_menu" ] && [ -f "$cache/$second_menu" ] ||
  fail "the delta cache was not pruned with the key folders"

# --- The sample game (13 MB archive, 80 members rebuilt): a first run from nothing but the
# native build, then a second after one member of its translation changed. The last run's Wine
# session outlives it by a few seconds, writing its registry as it ends: it goes first.
WINEPREFIX=$translations/wineprefix wineserver -w 2>/dev/null || true
rm -rf "$translations" "$work/sample" && cp -r "$native/sample/translated" "$work/sample" && mkdir -p "$work/sample-out"
timed_kit "$work/sample-out/sample.exe" "$work/sample-first.txt" "$work/sample" "$native/sample/original" ||
  fail "the sample game's first run exited with $?"
first_ms=$ran_ms first_added=$added
member=$("$qmarc" list "$work/sample/orvex2e.dat" | sed -n 2p | sed -E 's/^ +[0-9]+ +[0-9]+ +[0-9]+  //')
change_member "$work/sample/orvex2e.dat" "$work/sample-members" "$member" "one more line"
timed_kit "$work/sample-out/sample.exe" "$work/sample-second.txt" "$work/sample" "$native/sample/original" ||
  fail "the sample game's second run exited with $?"
check_release "$work/sample-out" sample "$work/sample-second.txt"
second_run_figures "sample game" "$work/sample-second.txt" "$first_ms" "$first_added" "$ran_ms" "$added"

[ "$before" = "$(digests "$work/game/original" "${sample_builds[@]}")" ] ||
  fail "the original folder or the sample game's builds changed"
echo "make-installer.sh made, remade and proved the releases of the second game and the sample"
