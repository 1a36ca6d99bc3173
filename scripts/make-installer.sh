#!/usr/bin/env bash
# Makes the installer for a translation and proves it before anyone ships it:
#   bash scripts/make-installer.sh ORIGINAL_DIR TRANSLATED_DIR OUT.exe
# ORIGINAL_DIR holds the game as shipped (tuner.exe, orvex2.exe, orvex2.dat); TRANSLATED_DIR the
# translated files under the game's own names or under the installer's (tuner_e.exe,
# orvex2e.exe, orvex2e.dat), and Varnisk.ttf. Installs what is missing, builds the tools in the
# native build, then the payload and the Windows programs in build/translations/KEY (KEY from
# the two folders' contents), runs the installer under Wine on a scratch copy of ORIGINAL_DIR
# and compares what it wrote with TRANSLATED_DIR. Writes OUT.exe and qmpatch.exe beside it.
# Exit codes: 0 built and proven; 1 built but not proven (kept as OUT.exe.unproven); 2 inputs
# refused; 3 the build itself failed. The two folders are only read.
set -euo pipefail

usage() {
  echo "usage: bash scripts/make-installer.sh ORIGINAL_DIR TRANSLATED_DIR OUT.exe" >&2
  exit 2
}
refuse() {
  echo "make-installer.sh: refused: $*" >&2
  exit 2
}
[ $# -eq 3 ] || usage
[ -d "$1" ] || refuse "ORIGINAL_DIR $1 is not a folder"
[ -d "$2" ] || refuse "TRANSLATED_DIR $2 is not a folder"
case $3 in *.exe) ;; *) refuse "OUT.exe must be a file name ending in .exe, not $3" ;; esac
[ -d "$(dirname "$3")" ] || refuse "the folder of $3 does not exist"
[ ! -d "$3" ] || refuse "$3 is a folder"

started=$SECONDS
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
original=$(cd "$1" && pwd -P)
translated=$(cd "$2" && pwd -P)
out_dir=$(cd "$(dirname "$3")" && pwd -P)
out=$out_dir/$(basename "$3")
qmpatch_out=$out_dir/qmpatch.exe
for dir in "$original" "$translated"; do
  case $out_dir/ in "$dir"/*) refuse "$3 lies inside $dir, which is never written; put it elsewhere" ;; esac
done
[ "$(basename "$out")" != qmpatch.exe ] || refuse "OUT.exe cannot be named qmpatch.exe: that name is the console program's"
jobs=${QM_JOBS:-$(nproc)}
native=$root/build/native

step() { printf '\n=== %s\n' "$*"; }
# A failure of the build machinery itself (not of the inputs, not of the proof).
build_failed() {
  echo "make-installer.sh: $* failed; see the output above" >&2
  exit 3
}

step "dependencies"
bash "$root/scripts/install-deps.sh" || build_failed "installing the dependencies"

step "tools (native build, $native)"
(cd "$root" && cmake --preset native >/dev/null) || build_failed "configuring the native build"
cmake --build "$native" -j "$jobs" --target make_payload qmarc installer_icon || build_failed "building the tools"
make_payload=$native/bin/make_payload
qmarc=$native/bin/qmarc

# The files the installer reads and the translation it must give, under the translated
# folder's naming (make_payload refuses a folder that has both names for one file).
game_files=(tuner.exe orvex2.exe orvex2.dat)
written_files=(tuner_e.exe orvex2e.exe orvex2e.dat)
translation_of() {
  local i=$1
  if [ -e "$translated/${written_files[$i]}" ]; then echo "$translated/${written_files[$i]}"
  else echo "$translated/${game_files[$i]}"; fi
}
key=$(
  for f in "${game_files[@]}"; do
    [ -f "$original/$f" ] && printf 'original %s %s\n' "$f" "$(sha256sum <"$original/$f" | cut -c1-64)"
  done
  for f in "${game_files[@]}" "${written_files[@]}" Varnisk.ttf; do
    [ -f "$translated/$f" ] && printf 'translated %s %s\n' "$f" "$(sha256sum <"$translated/$f" | cut -c1-64)"
  done
  true
)
key=$(printf '%s' "$key" | sha256sum | cut -c1-16)
kit=$root/build/translations/$key

step "payload ($kit/payload)"
mkdir -p "$kit"
if ! "$make_payload" "$original" "$translated" "$kit/payload" >"$kit/payload.log" 2>"$kit/payload.err"; then
  sed 's/^make_payload: //' "$kit/payload.err" | while IFS= read -r line; do
    echo "make-installer.sh: refused: $line" >&2
  done
  exit 2
fi
cat "$kit/payload.log"

step "Windows programs ($kit/windows)"
cmake -S "$root" -B "$kit/windows" -G Ninja --toolchain "$root/cmake/mingw-i686.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DQM_NATIVE_DIR="$native" -DQM_TRANSLATION_PAYLOAD="$kit/payload" \
  >"$kit/configure.log" 2>&1 || { cat "$kit/configure.log"; build_failed "configuring the Windows build"; }
cmake --build "$kit/windows" -j "$jobs" --target quillmoor_patch qmpatch installer_driver ||
  build_failed "building the Windows programs"
installer=$kit/windows/bin/quillmoor_patch.exe
console=$kit/windows/bin/qmpatch.exe

step "proof: the installer under Wine on a scratch copy of $original"
proof=$kit/proof
rm -rf "$proof"
mkdir -p "$proof/game"
for f in "${game_files[@]}"; do cp "$original/$f" "$proof/game/"; done
run_status=0
env -u DISPLAY bash "$root/scripts/drive-installer.sh" --build "$kit/windows" --patch "$proof/game" \
  "$proof/installer.png" >"$proof/driver.log" 2>&1 || run_status=$?
sed -n '/^--- log ---$/,/^--- end of log ---$/p' "$proof/driver.log"
differences=()
[ "$run_status" -eq 0 ] || differences+=("the installer's run ended with exit code $run_status (driver log: $proof/driver.log)")
# Each file the installer writes against the translation it must give: the executables and the
# font byte for byte, the archive member by member. The game's own files must be as they were.
compare_written() { # NAME EXPECTED HOW
  local got=$proof/game/$1
  if [ ! -f "$got" ]; then
    differences+=("$1 was not written")
  elif [ "$3" = members ]; then
    "$qmarc" compare "$2" "$got" >"$proof/compare.log" 2>&1 ||
      differences+=("$1 differs from $2 in its members: $(head -n 3 "$proof/compare.log" | tr '\n' ';')")
  else
    cmp -s "$2" "$got" || differences+=("$1 differs from $2")
  fi
}
compare_written tuner_e.exe "$(translation_of 0)" bytes
compare_written orvex2e.exe "$(translation_of 1)" bytes
compare_written orvex2e.dat "$(translation_of 2)" members
compare_written Varnisk.ttf "$translated/Varnisk.ttf" bytes
for f in "${game_files[@]}"; do
  cmp -s "$original/$f" "$proof/game/$f" || differences+=("the installer changed the game's own $f")
done

describe() { printf '%-24s %10d bytes  SHA-256 %s\n' "$(basename "$1")" "$(stat -c %s "$1")" "$(sha256sum <"$1" | cut -c1-64)"; }
step "report"
echo "original:   $original"
echo "translated: $translated"
cat "$kit/payload.log"
if [ ${#differences[@]} -ne 0 ]; then
  cp "$installer" "$out.unproven"
  describe "$out.unproven"
  for d in "${differences[@]}"; do echo "not proven: $d"; done
  echo "the installer is kept as $out.unproven; $out is not written ($((SECONDS - started)) s)"
  exit 1
fi
cp "$installer" "$out.partial" && mv "$out.partial" "$out"
cp "$console" "$qmpatch_out.partial" && mv "$qmpatch_out.partial" "$qmpatch_out"
rm -f "$out.unproven"
describe "$out"
describe "$qmpatch_out"
echo "proven: the installer turns $original into $translated"
echo "($((SECONDS - started)) s; build folder $kit)"
