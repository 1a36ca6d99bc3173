#!/usr/bin/env bash
# Makes the release of a translation and proves it before anyone ships it:
#   bash scripts/make-installer.sh [--verbose] ORIGINAL_DIR TRANSLATED_DIR OUT.exe
# ORIGINAL_DIR holds the game as shipped (tuner.exe, orvex2.exe, orvex2.dat); TRANSLATED_DIR the
# translated files under the game's own names or under the installer's (tuner_e.exe,
# orvex2e.exe, orvex2e.dat), Varnisk.ttf, and optionally the installer's texts
# (installer-texts.txt). Every input is checked before anything is built, and every problem is
# reported at once. Then the payload goes into build/translations/KEY (KEY from the two folders'
# contents), the Windows programs, the Linux program and the web page are linked over it, each
# in one build tree that every key shares, and the installer runs under Wine, the Linux program
# natively, on scratch copies of ORIGINAL_DIR; what each wrote is compared with TRANSLATED_DIR.
# The web page runs in headless Chromium on more copies; what it writes is compared with what
# the Linux program wrote.
#
# A proven run writes the release beside OUT.exe, for OUT.exe's stem STEM: STEM.exe (the
# installer), STEM-check.exe (the console program), STEM-linux (the console program for Linux,
# static), STEM-web/ (the web page's folder), STEM-players.txt and STEM.sha256 (the others'
# SHA-256, each file of STEM-web/ on its own line, written last). A run that is refused or fails removes every file of an
# earlier release under that stem, so that none can pass for this run's.
# Exit codes: 0 built and proven; 1 built but not proven (the installer kept as
# STEM.exe.unproven); 2 inputs refused; 3 the build itself failed. The two folders are only read.
# The build's output goes to a log in the key folder; --verbose shows it as it runs.
set -euo pipefail
export LC_ALL=C

usage() {
  echo "usage: bash scripts/make-installer.sh [--verbose] ORIGINAL_DIR TRANSLATED_DIR OUT.exe" >&2
  exit 2
}
verbose=0
if [ "${1:-}" = --verbose ]; then
  verbose=1
  shift
fi
[ $# -eq 3 ] || usage

started=$SECONDS
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
native=$root/build/native
translations=$root/build/translations
jobs=${QM_JOBS:-$(nproc)}
say() { echo "make-installer.sh: $*"; }

# The translator's texts file (the game's files come from make_payload --layout, below).
texts_name=installer-texts.txt
# The start-up text's limits: a title and 1 to 8 credit lines, each of printable ASCII (the log
# box shows 8-bit text) and short enough to stand on one line of the log box.
texts_most_credits=8
texts_line_width=60
# Key folders kept, the one in use among them; older ones are removed.
keep_keys=3

# --- Inputs: every problem is collected, and all are reported before anything is built.
problems=()
problem() { problems+=("$*"); }
[ -d "$1" ] || problem "ORIGINAL_DIR $1 is not a folder"
[ -d "$2" ] || problem "TRANSLATED_DIR $2 is not a folder"
out_dir=
case $3 in
  *.exe) ;;
  *) problem "OUT.exe must be a file name ending in .exe, not $3" ;;
esac
if [ ! -d "$(dirname "$3")" ]; then
  problem "the folder of $3 does not exist"
else
  out_dir=$(cd "$(dirname "$3")" && pwd -P)
fi
[ ! -d "$3" ] || problem "$3 is a folder"
original= translated=
[ ! -d "$1" ] || original=$(cd "$1" && pwd -P)
[ ! -d "$2" ] || translated=$(cd "$2" && pwd -P)
for dir in "$original" "$translated"; do
  [ -n "$dir" ] && [ -n "$out_dir" ] || continue
  case $out_dir/ in "$dir"/*) problem "$3 lies inside $dir, which is never written; put it elsewhere" ;; esac
done
if [ -n "$original" ] && [ -n "$translated" ] && [ "$original" -ef "$translated" ]; then
  problem "ORIGINAL_DIR and TRANSLATED_DIR are the same folder ($original); give the game as shipped first, then its translation"
fi

# The release: its files beside OUT.exe, each made from a file of the build (the sources are
# filled in once they are built). STEM.sha256 lists them all and is written last. To add a
# file to the release, add its name here and its source where the programs are built.
stem=$(basename "$3" .exe)
release_names=("$stem.exe" "$stem-check.exe" "$stem-linux" "$stem-web" "$stem-players.txt")
release_sources=()
checksums=$stem.sha256
unproven=$stem.exe.unproven

# Removes every file of an earlier release of this stem, so that none of them can pass for the
# files of a run that was refused or failed; says which it removed.
withdraw_release() {
  [ -n "$out_dir" ] || return 0
  local name removed=()
  for name in "$checksums" "${release_names[@]}" "$unproven"; do
    if [ -e "$out_dir/$name" ] || [ -L "$out_dir/$name" ]; then
      rm -rf "${out_dir:?}/$name"
      removed+=("$name")
    fi
  done
  [ ${#removed[@]} -eq 0 ] || say "removed the earlier release's ${removed[*]} from $out_dir, so that none passes for this run's"
}
refused() {
  local p
  for p in "$@"; do echo "make-installer.sh: refused: $p" >&2; done
  withdraw_release >&2
  exit 2
}
# Without two folders there is nothing more to check.
[ -n "$original" ] && [ -n "$translated" ] && [ ! "$original" -ef "$translated" ] || refused "${problems[@]}"

# --- The run's folder: a scratch folder until the inputs are accepted, then the key folder.
mkdir -p "$translations"
exec 9>"$translations/.lock"
flock 9 # one run at a time: the key folders share one Windows build and one Wine prefix
rm -f "$translations/failed-build.log" # the last run's, if it failed before its key folder
work=$(mktemp -d "$translations/.run.XXXXXX")
kit=
cleanup() { [ -z "$work" ] || rm -rf "$work"; }
trap cleanup EXIT
log=$work/build.log
: >"$log"

# A failure of the build machinery itself (not of the inputs, not of the proof).
build_failed() {
  local kept=$log
  if [ -n "$work" ]; then
    kept=$translations/failed-build.log
    cp "$log" "$kept"
  fi
  echo "make-installer.sh: $* failed; see $kept" >&2
  withdraw_release >&2
  exit 3
}
# One step: a line on the terminal, its output into the log (or on the terminal with --verbose).
step() { # WHAT COMMAND...
  local what=$1
  shift
  say "$what"
  if [ "$verbose" -eq 1 ]; then
    "$@" 2>&1 | tee -a "$log"
    return "${PIPESTATUS[0]}"
  fi
  "$@" >>"$log" 2>&1
}

step "dependencies" bash "$root/scripts/install-deps.sh" || build_failed "installing the dependencies"
native_tools() {
  (cd "$root" && cmake --preset native) &&
    cmake --build "$native" -j "$jobs" --target make_payload qmarc installer_icon
}
step "tools (native build, $native)" native_tools || build_failed "building the tools"
make_payload=$native/bin/make_payload
# The game's files and the installer's names for them, as make_payload --layout declares them:
# "SOURCE OUTPUT HOW" a line, SOURCE "-" for a file the installer carries.
layout=$("$make_payload" --layout) || build_failed "reading the game's layout from make_payload"
game_files=() written_files=() written_how=() carried_files=()
while read -r source output how; do
  if [ "$source" = - ]; then carried_files+=("$output"); continue; fi
  game_files+=("$source") written_files+=("$output") written_how+=("$how")
done <<<"$layout"
qmarc=$native/bin/qmarc

# The translator's texts for the installer's start-up text, checked line by line; written as
# the about text's source, or today's text when there is none.
texts=$translated/$texts_name
about_source=$work/about_text.cpp
check_texts() {
  if [ ! -e "$texts" ]; then
    cp "$root/installer/about_text.cpp" "$about_source"
    return 0
  fi
  if [ ! -f "$texts" ]; then
    problem "$texts is not a file"
    return 0
  fi
  local n=0 credits=0 line title= bad=0
  local lines=()
  while IFS= read -r line || [ -n "$line" ]; do
    n=$((n + 1))
    line=${line%$'\r'}
    if [ -z "$line" ]; then
      problem "$texts line $n is empty; the title is line 1 and each credit is one line after it"
      bad=1
    elif [ "${#line}" -gt "$texts_line_width" ]; then
      problem "$texts line $n has ${#line} characters; at most $texts_line_width fit the installer's log box"
      bad=1
    elif printf '%s' "$line" | grep -q '[^ -~]'; then
      problem "$texts line $n holds a character that is not printable ASCII; the log box shows only that"
      bad=1
    fi
    if [ "$n" -eq 1 ]; then title=$line; else lines+=("$line"); fi
  done <"$texts"
  credits=${#lines[@]}
  if [ "$n" -eq 0 ]; then
    problem "$texts is empty; it holds the title on line 1 and 1 to $texts_most_credits credit lines after it"
    bad=1
  elif [ "$credits" -eq 0 ]; then
    problem "$texts has a title but no credit line; give 1 to $texts_most_credits after it"
    bad=1
  elif [ "$credits" -gt "$texts_most_credits" ]; then
    problem "$texts line $((texts_most_credits + 2)) is credit line $((texts_most_credits + 1)); at most $texts_most_credits fit the start-up text"
    bad=1
  fi
  [ "$bad" -eq 0 ] || return 0
  c_string() { local s=${1//\\/\\\\}; printf '"%s\\n"' "${s//\"/\\\"}"; }
  {
    echo "// The about text written into the log when the dialog opens, from the translation's"
    echo "// $texts_name."
    echo '#include "installer/installer_texts.h"'
    echo
    printf 'const char about_text[] = %s\n' "$(c_string "$title")"
    printf '                          "\\n"\n'
    for line in "${lines[@]}"; do printf '                          %s\n' "$(c_string "$line")"; done
    printf '                          "\\n";\n'
  } >"$about_source"
}
check_texts

# The payload: make_payload checks the translation and reports every problem it finds. It
# writes into the folder that the shared Windows build reads (`current`, below), and only when
# it accepts; a file whose content is the same is left alone, so that the build redoes only
# what depends on what changed. A run that a problem has refused already has it write into its
# scratch folder instead, so that a refused run leaves `current` as it was.
#   The deltas of earlier runs are kept in `deltas`, in a folder for this build of make_payload
# (another build may encode otherwise), so that a run encodes only the files and members that
# changed; the cache is used only by a run that no problem has refused yet, so that a refused
# run adds nothing to it. `started` in the key folder dates the run: the cache's entries that
# no kept key folder's run has used are removed with the key folders.
shared=$translations/windows
linux=$translations/linux
wasm=$translations/wasm
current=$translations/current
prefix=$translations/wineprefix
deltas=$translations/deltas
delta_cache=$deltas/$(sha256sum <"$make_payload" | cut -c1-16)
payload_out=$work/payload cache_option=()
if [ ${#problems[@]} -eq 0 ]; then payload_out=$current cache_option=(--delta-cache "$delta_cache"); fi
: >"$work/started"
if ! "$make_payload" "${cache_option[@]}" "$original" "$translated" "$payload_out" >"$work/payload.txt" 2>"$work/payload.err"; then
  while IFS= read -r line; do problem "${line#make_payload: }"; done <"$work/payload.err"
  [ -s "$work/payload.err" ] || problem "make_payload failed without saying why"
fi
[ ${#problems[@]} -eq 0 ] || refused "${problems[@]}"

# --- Accepted: the key folder. KEY names the inputs: the game's and the translation's files.
key=$(
  for f in "${game_files[@]}"; do
    [ -f "$original/$f" ] && printf 'original %s %s\n' "$f" "$(sha256sum <"$original/$f" | cut -c1-64)"
  done
  for f in "${game_files[@]}" "${written_files[@]}" "${carried_files[@]}" "$texts_name"; do
    [ -f "$translated/$f" ] && printf 'translated %s %s\n' "$f" "$(sha256sum <"$translated/$f" | cut -c1-64)"
  done
  true
)
key=$(printf '%s' "$key" | sha256sum | cut -c1-16)
kit=$translations/$key
rm -rf "$kit"
mv "$work" "$kit"
work=
log=$kit/build.log
# Older key folders go, the most recent few stay (for a look at their logs and payloads).
find "$translations" -mindepth 1 -maxdepth 1 -type d -regextype posix-extended -regex '.*/[0-9a-f]{16}' \
  -printf '%T@ %p\n' | sort -rn | tail -n +$((keep_keys + 1)) | cut -d' ' -f2- | xargs -r rm -rf
# So do the deltas of other builds of make_payload, and those that no kept folder's run used.
if [ -d "$deltas" ]; then
  find "$deltas" -mindepth 1 -maxdepth 1 ! -path "$delta_cache" -exec rm -rf {} +
  oldest=$(find "$translations" -mindepth 2 -maxdepth 2 -regextype posix-extended -regex '.*/[0-9a-f]{16}/started' \
    -printf '%T@ %p\n' | sort -n | head -n 1 | cut -d' ' -f2-)
  [ ! -d "$delta_cache" ] || find "$delta_cache" -type f ! -newer "$oldest" -delete
fi

# --- The programs: for Windows and for Linux, one build tree each for every key, over the
# folder `current`, which holds the payload and the about text of the key being built (the
# about text copied only when it changed, as make_payload does), so that a key rebuilds only
# what depends on those. The key folder keeps a copy of the payload.
cmp -s "$kit/about_text.cpp" "$current/about_text.cpp" || cp "$kit/about_text.cpp" "$current/"
mkdir -p "$kit/payload"
cp "$current"/{payload.bin,payload.cpp,payload_blob.S,manifest.cpp,payload.txt} "$kit/payload/"
# A tree is configured again only when its settings change (CMake itself notices a changed
# CMakeLists.txt at build time).
windows_configure=(-S "$root" -B "$shared" -G Ninja --toolchain "$root/cmake/mingw-i686.cmake"
  -DCMAKE_BUILD_TYPE=Release -DQM_NATIVE_DIR="$native" -DQM_TRANSLATION_PAYLOAD="$current"
  -DQM_ABOUT_TEXT="$current/about_text.cpp")
# The Linux program: qmpatch linked statically and stripped (QM_STATIC_PROGRAMS, as the linux
# preset builds it), with the same payload.
linux_configure=(-S "$root" -B "$linux" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=gcc
  -DCMAKE_CXX_COMPILER=g++ -DQM_NATIVE_DIR="$native" -DQM_STATIC_PROGRAMS=ON
  -DQM_TRANSLATION_PAYLOAD="$current")
# The web page: the wasm preset's page, with the same payload and about text. emcc runs its
# helpers under the installed node, which finds Debian's modules only through NODE_PATH.
wasm_configure=(-S "$root" -B "$wasm" -G Ninja --toolchain "$root/cmake/wasm.cmake" -DCMAKE_BUILD_TYPE=Release
  -DQM_NATIVE_DIR="$native" -DQM_TRANSLATION_PAYLOAD="$current" -DQM_ABOUT_TEXT="$current/about_text.cpp")
export NODE_PATH=/usr/share/nodejs
shared_build() { # TREE SETTINGS_ARRAY TARGET...
  local tree=$1
  local -n settings=$2
  shift 2
  if [ ! -f "$tree/build.ninja" ] || [ "$(cat "$tree/kit-configure.txt" 2>/dev/null)" != "${settings[*]}" ]; then
    rm -f "$tree/kit-configure.txt"
    cmake "${settings[@]}" || return
    echo "${settings[*]}" >"$tree/kit-configure.txt"
  fi
  cmake --build "$tree" -j "$jobs" --target "$@"
}
lines_before=$(wc -l <"$log")
step "Windows programs ($shared)" shared_build "$shared" windows_configure quillmoor_patch qmpatch installer_driver ||
  build_failed "building the Windows programs"
step "Linux program ($linux)" shared_build "$linux" linux_configure qmpatch || build_failed "building the Linux program"
step "web page ($wasm)" shared_build "$wasm" wasm_configure page || build_failed "building the web page"
rebuilt=$(tail -n +$((lines_before + 1)) "$log" | grep -cE '^\[[1-9][0-9]*/[0-9]+\] ' || true)
installer=$shared/bin/quillmoor_patch.exe
console=$shared/bin/qmpatch.exe
linux_program=$linux/bin/qmpatch
web_page=$wasm/page

# --- The proof: the installer under Wine on a scratch copy of the game.
proof=$kit/proof
mkdir -p "$proof/game"
for f in "${game_files[@]}"; do cp "$original/$f" "$proof/game/"; done
say "proof: the installer under Wine on a scratch copy of $original"
run_status=0
# (Without the lock: the Wine session that this starts outlives it for a few seconds.)
env -u DISPLAY bash "$root/scripts/drive-installer.sh" --build "$shared" --prefix "$prefix" --patch "$proof/game" \
  "$proof/installer.png" >"$proof/driver.log" 2>&1 9>&- || run_status=$?
differences=()
[ "$run_status" -eq 0 ] || differences+=("the installer's run ended with exit code $run_status (driver log: $proof/driver.log)")
translation_of() {
  if [ -e "$translated/${written_files[$1]}" ]; then echo "$translated/${written_files[$1]}"
  else echo "$translated/${game_files[$1]}"; fi
}
# Each file a program wrote into FOLDER against the translation it must give: the executables
# and the font byte for byte, the archive member by member. WHO names the program in what
# differs (none: the installer).
compare_written() { # FOLDER WHO NAME EXPECTED HOW
  local got=$1/$3 who=${2:+$2: }
  if [ ! -f "$got" ]; then
    differences+=("$who$3 was not written")
  elif [ "$5" = members ]; then
    "$qmarc" compare "$4" "$got" >"$proof/compare.log" 2>&1 ||
      differences+=("$who$3 differs from $4 in its members: $(head -n 3 "$proof/compare.log" | tr '\n' ';')")
  else
    cmp -s "$4" "$got" || differences+=("$who$3 differs from $4")
  fi
}
# Every file written into FOLDER, and the game's own files there as they were (under upper-case
# names with `upper`, the new ones beside them under their own names all the same).
compare_folder() { # FOLDER WHO [upper]
  local i f name how
  for i in "${!game_files[@]}"; do
    how=bytes
    [ "${written_how[$i]}" != archive ] || how=members
    compare_written "$1" "$2" "${written_files[$i]}" "$(translation_of "$i")" "$how"
  done
  for f in "${carried_files[@]}"; do compare_written "$1" "$2" "$f" "$translated/$f" bytes; done
  for f in "${game_files[@]}"; do
    name=$f
    [ "${3:-}" != upper ] || name=${f^^}
    cmp -s "$original/$f" "$1/$name" || differences+=("${2:-the installer} changed the game's own $name")
    [ "$name" = "$f" ] || [ ! -e "$1/$f" ] || differences+=("$2 wrote $f beside the game's $name")
  done
}
compare_folder "$proof/game" ""

# The Linux program as a player runs it, in the game folder: once under the game's names, once
# under upper-case ones (as a copy from a CD has them), where its check runs first.
say "proof: $stem-linux on scratch copies of $original (its names, and upper-case)"
mkdir -p "$proof/linux" "$proof/linux-upper"
for f in "${game_files[@]}"; do
  cp "$original/$f" "$proof/linux/"
  cp "$original/$f" "$proof/linux-upper/${f^^}"
done
linux_run() { # FOLDER WHAT ARGUMENT...
  local folder=$1 what=$2 status=0
  shift 2
  (cd "$folder" && "$linux_program" "$@") >>"$proof/linux.log" 2>&1 || status=$?
  [ "$status" -eq 0 ] || differences+=("$stem-linux: $what ended with exit code $status (log: $proof/linux.log)")
}
: >"$proof/linux.log"
linux_run "$proof/linux" "its run"
linux_run "$proof/linux-upper" "its check under upper-case names" --check
linux_run "$proof/linux-upper" "its run under upper-case names"
compare_folder "$proof/linux" "$stem-linux"
compare_folder "$proof/linux-upper" "$stem-linux (upper-case names)" upper

# The web page in headless Chromium (tests/web/page_test.js --proof): each new file it makes
# from a copy of the game, under the game's names and upper-case ones, downloaded and written
# into a folder, byte for byte what the Linux program just proven writes; no request beyond the
# page's own files. Its driver comes from npm as the lock file pins it, installed again only
# when the lock file changes.
say "proof: $stem-web in headless Chromium on copies of $original, against $stem-linux"
web_deps=$translations/browser-deps
web_proof() {
  if ! cmp -s "$root/tests/web/package-lock.json" "$web_deps/package-lock.json" || [ ! -d "$web_deps/node_modules" ]; then
    rm -rf "$web_deps" && mkdir -p "$web_deps" &&
      cp "$root/tests/web/package.json" "$root/tests/web/package-lock.json" "$web_deps/" &&
      (cd "$web_deps" && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error) || return
  fi
  node "$root/tests/web/page_test.js" --proof yes --page "$web_page" --original "$original" \
    --qmpatch "$linux_program" --work "$proof/web" --deps "$web_deps"
}
web_failures() { { grep -E '^FAIL' "$proof/web.log" || true; } | head -n 3 | cut -c1-160 | tr '\n' ';'; }
web_proof >"$proof/web.log" 2>&1 9>&- || differences+=("$stem-web: $(web_failures) (log: $proof/web.log)")
[ ${#differences[@]} -ne 0 ] || rm -rf "$proof/game" "$proof/linux" "$proof/linux-upper" "$proof/web"

sha256_of() { sha256sum <"$1" | cut -c1-64; }
describe() { printf '%-24s %10d bytes  SHA-256 %s\n' "${2:-$(basename "$1")}" "$(stat -c %s "$1")" "$(sha256_of "$1")"; }
echo "original:   $original"
echo "translated: $translated"
grep -v '^warning: ' "$kit/payload.txt" || true
echo "the installer's log:"
sed -n '/^--- log ---$/,/^--- end of log ---$/p' "$proof/driver.log"
if [ ${#differences[@]} -ne 0 ]; then
  withdraw_release
  cp "$installer" "$out_dir/$unproven.partial" && mv "$out_dir/$unproven.partial" "$out_dir/$unproven"
  describe "$out_dir/$unproven"
  for d in "${differences[@]}"; do echo "not proven: $d"; done
  echo "the installer is kept as $out_dir/$unproven; no release is written ($((SECONDS - started)) s; build folder $kit)"
  exit 1
fi

# --- The release. The players' text, with Windows line ends.
title=$(sed -n 's/^const char about_text\[\] = "\(.*\)\\n"$/\1/p' "$kit/about_text.cpp" | sed 's/\\\(.\)/\1/g')
players_text() {
  echo "$title"
  echo
  echo "This release installs the translation of Quillmoor. Its installer, $stem.exe,"
  echo "writes four new files into the game folder, beside the game's own, which it only reads:"
  echo "tuner_e.exe (the configuration tool), orvex2e.exe (the game), orvex2e.dat (its data)"
  echo "and Varnisk.ttf (the font). On Linux or SteamOS, $stem-linux does the same from a"
  echo "terminal."
  echo
  echo "The game files it needs"
  echo
  echo "It was made for these files of the game, and only these:"
  echo
  for f in "${game_files[@]}"; do
    printf '  %-12s %10d bytes  SHA-256 %s\n' "$f" "$(stat -c %s "$original/$f")" "$(sha256_of "$original/$f")"
  done
  echo
  echo "How to run it"
  echo
  echo "1. Put $stem.exe into the game folder, the one that holds orvex2.exe, and start it"
  echo "   there; or start it anywhere and pick the folder with Browse..."
  echo "2. Press Patch. A run replaces the four new files if they are there."
  echo "3. Start orvex2e.exe to play the translation (and tuner_e.exe to configure it);"
  echo "   orvex2.exe still starts the original."
  echo
  echo "On Linux or SteamOS"
  echo
  echo "1. Download $stem-linux into the game folder, the one that holds orvex2.exe."
  echo "2. Open a terminal in that folder, make the program executable and run it:"
  echo
  echo "     chmod +x $stem-linux"
  echo "     ./$stem-linux"
  echo
  echo "   It needs nothing else installed, finds the game's files whatever their letter case"
  echo "   (ORVEX2.DAT as well as orvex2.dat), writes the same four new files and prints a log;"
  echo "   ./$stem-linux --check checks the folder as $stem-check.exe does."
  echo "3. Start orvex2e.exe as you start the game (through Wine or Proton) to play the"
  echo "   translation."
  echo
  echo "In a web browser"
  echo
  echo "$stem-web is the same patch as a web page, for any system. Where it is published, open"
  echo "it from its https:// address and choose the game folder. The page checks the game's"
  echo "files and makes the four new files in the browser, without uploading anything, finding"
  echo "the game's files whatever their letter case. Chrome, Edge and other Chromium-based"
  echo "browsers write the new files into the folder, beside the game's own; other browsers"
  echo "offer them for download: save them into the game folder."
  echo
  echo "How to check the release and your game folder"
  echo
  echo "The release's files are listed with their SHA-256 in $checksums. Check them with"
  echo
  echo "  sha256sum -c $checksums"
  echo
  echo "or, on Windows, compare what"
  echo
  echo "  certutil -hashfile $stem.exe SHA256"
  echo "  certutil -hashfile $stem-check.exe SHA256"
  echo
  echo "print with these:"
  echo
  echo "  $stem.exe        SHA-256 $(sha256_of "$installer")"
  echo "  $stem-check.exe  SHA-256 $(sha256_of "$console")"
  echo
  echo "Then check the game folder before patching: put $stem-check.exe into it and run"
  echo
  echo "  $stem-check.exe --check"
  echo
  echo "in a command prompt there. It writes nothing (one empty file made and removed at once"
  echo "aside); it lists each game file and each member"
  echo "of orvex2.dat with the size the patch expects and what it found, then the English files"
  echo "and whether the folder takes new files, then a verdict on each. That"
  echo "check is what counts: an orvex2.dat repacked by another tool has other bytes than the"
  echo "SHA-256 above and can still be patched, as long as its members are the ones listed."
  echo "When a run fails, the same check says which file is to blame."
  echo
  echo "How to undo it"
  echo
  echo "Delete tuner_e.exe, orvex2e.exe, orvex2e.dat and Varnisk.ttf from the game folder."
  echo "The game's own files were never changed."
}
players_text | sed 's/$/\r/' >"$kit/players.txt"
release_sources=("$installer" "$console" "$linux_program" "$web_page" "$kit/players.txt")

# Each file under a temporary name first, then the old checksum list removed and every file
# renamed into place; the new checksum list last, so that a set is complete once it is there.
# A release file may also be a folder: its files are listed one by one.
for i in "${!release_names[@]}"; do
  rm -rf "${out_dir:?}/${release_names[$i]}.partial"
  cp -r "${release_sources[$i]}" "$out_dir/${release_names[$i]}.partial"
done
rm -f "$out_dir/$checksums" "$out_dir/$unproven"
for name in "${release_names[@]}"; do
  [ ! -d "$out_dir/$name" ] || [ -L "$out_dir/$name" ] || rm -rf "${out_dir:?}/$name"
  mv -T "$out_dir/$name.partial" "$out_dir/$name"
done
(cd "$out_dir" && find "${release_names[@]}" -type f -print0 | sort -z | xargs -0 sha256sum --) >"$out_dir/$checksums.partial"
mv "$out_dir/$checksums.partial" "$out_dir/$checksums"

grep '^warning: ' "$kit/payload.txt" | sed 's/^/make-installer.sh: /' || true
echo "release in $out_dir:"
while IFS= read -r -d '' name; do describe "$out_dir/$name" "$name"; done < <(cd "$out_dir" &&
  find "${release_names[@]}" "$checksums" -type f -print0 | sort -z)
echo "proven: the installer turns $original into $translated"
echo "proven: $stem-linux turns $original into $translated, its names and upper-case ones"
echo "proven: $stem-web writes what $stem-linux writes, in headless Chromium, downloaded and into a folder"
echo "($((SECONDS - started)) s, $rebuilt build steps; build folder $kit)"
