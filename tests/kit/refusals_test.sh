#!/usr/bin/env bash
# scripts/make-installer.sh refuses translations that the installer could not carry out: one
# altered copy of the second game per case, each with exit code 2, every reason in its message,
# both folders untouched, build/translations as it was (no key folder left, no delta cached, the
# shared build's payload unchanged), and the earlier release of that name (planted before the
# run) removed.
#   refusals_test.sh ROOT NATIVE_BUILD WORK
set -uo pipefail
root=$1 native=$2 work=$3
qmarc=$native/bin/qmarc
bash "$root/tests/kit/second_game.sh" "$qmarc" "$work/base" || exit 1

# Rewrites the translated archive from its members, changed by a command run in their folder,
# with qmarc's options (the key table).
repack() {
  local t=$1 change=$2 options=("${@:3}")
  rm -rf "$t/members" && "$qmarc" extract "$t/orvex2e.dat" "$t/members" >/dev/null &&
    "$qmarc" list "$t/orvex2e.dat" | tail -n +2 | sed -E 's/^ +[0-9]+ +[0-9]+ +[0-9]+  //' >"$t/order.txt" &&
    (cd "$t/members" && eval "$change") &&
    "$qmarc" "${options[@]}" create "$t/orvex2e.dat" "$t/members" --order "$t/order.txt" >/dev/null &&
    rm -rf "$t/members" "$t/order.txt"
}

# what | change made in the case's folder (o: original, t: translated), or the folders and
# OUT.exe given (tdir=, out=) | the messages, parted by ^
long_line=$(printf 'Translation: %070d' 0)
cases=(
  "a translated file missing|rm t/orvex2e.exe|the translated folder $work/case/t has neither orvex2e.exe nor orvex2.exe: the translated orvex2.exe is missing"
  "a translated file under both names|cp t/tuner_e.exe t/tuner.exe|holds both tuner.exe and tuner_e.exe; it cannot tell which is the translation: keep only one of them"
  "an original file missing|rm o/tuner.exe|$work/case/o/tuner.exe is missing"
  "a member added and the font missing|rm t/Varnisk.ttf; repack t 'echo new > extra.txt; echo extra.txt >> ../order.txt'|$work/case/t/Varnisk.ttf is missing^the translated archive adds member extra.txt, which the original has not; the installer rebuilds members in place and cannot add one"
  "a member removed|repack t 'rm tile_3.bin; sed -i /tile_3/d ../order.txt'|the translated archive lacks member tile_3.bin of the original; the installer rebuilds members in place and cannot remove one"
  "a member renamed|repack t 'mv tile_3.bin TILE_3.BIN; sed -i s/tile_3.bin/TILE_3.BIN/ ../order.txt'|the translated archive renames member tile_3.bin to TILE_3.BIN (member 3)"
  "a member moved|repack t 'sed -i \"1{h;d};2{G}\" ../order.txt'|the translated archive moves member tile_1.bin (member 1 of the original, member 2 of the translation)"
  "a translated archive that does not open|echo broken > t/orvex2e.dat|$work/case/t/orvex2e.dat does not open as an archive of the game"
  "an empty original archive|: > o/orvex2.dat|$work/case/o/orvex2.dat is empty, not an archive of the game"
  "an archive packed with the other key table|repack t true --variant 0|$work/case/t/orvex2e.dat was packed with the other key table (variant 0, as qmarc --variant 0 packs)"
  "the folders swapped|mv o x && mv t o && mv x t|the two folders look swapped: $work/case/t holds the game's own names and no Varnisk.ttf and $work/case/o holds Varnisk.ttf"
  "the same folder twice|tdir=o|ORIGINAL_DIR and TRANSLATED_DIR are the same folder ($work/case/o)"
  "OUT.exe inside the original folder|out=o/new.exe|lies inside $work/case/o, which is never written"
  "a texts file with a long line and a tab|printf 'My patch\\n$long_line\\nEditing:\\tnobody\\n' > t/installer-texts.txt|$work/case/t/installer-texts.txt line 2 has 83 characters; at most 60 fit the installer's log box^$work/case/t/installer-texts.txt line 3 holds a character that is not printable ASCII"
  "a texts file of nine credits|seq -f 'Credit %g: someone' 0 9 > t/installer-texts.txt|$work/case/t/installer-texts.txt line 10 is credit line 9; at most 8 fit the start-up text"
)
# What a refusal leaves as it was: the key folders (and no scratch folder), the cached deltas and
# the payload that the shared Windows build reads.
keys() {
  local t=$root/build/translations
  find "$t" -mindepth 1 -maxdepth 1 \( -name '????????????????' -o -name '.run.*' \) 2>/dev/null | sort
  find "$t/deltas" "$t/current" -type f -exec sha256sum {} + 2>/dev/null | sort
}
release=(out.exe out-check.exe out-linux out-web out-players.txt out.sha256)
failed=0
for c in "${cases[@]}"; do
  IFS='|' read -r what change messages <<<"$c"
  rm -rf "$work/case" && mkdir -p "$work/case" && cp -r "$work/base/original" "$work/case/o" &&
    cp -r "$work/base/translated" "$work/case/t"
  out=out.exe tdir=t
  case $change in
    out=* | tdir=*) eval "$change" ;;
    *) (cd "$work/case" && eval "$change") || { echo "FAIL [$what]: could not alter the folder"; failed=1; continue; } ;;
  esac
  # An earlier release under the same name, which must not outlive the refusal.
  [ "$out" != out.exe ] || for f in "${release[@]}"; do echo earlier >"$work/case/$f"; done
  before=$(cd "$work/case" && find o t -type f -print0 | sort -z | xargs -0 sha256sum)
  keys_before=$(keys)
  bash "$root/scripts/make-installer.sh" "$work/case/o" "$work/case/$tdir" "$work/case/$out" >"$work/case.log" 2>&1
  status=$?
  after=$(cd "$work/case" && find o t -type f -print0 | sort -z | xargs -0 sha256sum)
  refusal=$(grep '^make-installer.sh: refused: ' "$work/case.log")
  wrong=()
  [ "$status" -eq 2 ] || wrong+=("exit code $status")
  IFS='^' read -ra parts <<<"$messages"
  for m in "${parts[@]}"; do grep -qF -- "$m" <<<"$refusal" || wrong+=("no refusal: $m"); done
  [ ! -e "$work/case/$out" ] || wrong+=("$out is there")
  [ "$out" != out.exe ] || for f in "${release[@]}"; do [ ! -e "$work/case/$f" ] || wrong+=("the earlier $f is left"); done
  [ "$before" = "$after" ] || wrong+=("the folders changed")
  [ "$keys_before" = "$(keys)" ] || wrong+=("build/translations changed")
  [ ! -e "$root/build/translations/failed-build.log" ] || wrong+=("a build failed")
  if [ ${#wrong[@]} -ne 0 ]; then
    echo "FAIL [$what]: $(printf '%s; ' "${wrong[@]}")"
    cat "$work/case.log"
    failed=1
  else
    echo "ok   [$what]:"
    sed 's/^/       /' "$work/case.log"
  fi
done
exit "$failed"
