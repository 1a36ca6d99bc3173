#!/usr/bin/env bash
# Under Wine, side by side in one prefix on the same sample game: a run in the installer's
# window (Patch pressed by the project's driver) against the same job in the console program
# qmpatch.exe. Each run patches a fresh copy of the game; its span is the time from the first
# output written to the last, by the outputs' file times (birth of the first, last change of
# the last), which leaves out Wine's start-up and the driver's waits. Also qmpatch.exe as a
# whole process with its output sent to files and to /dev/null, which must take the same time.
# Figures are medians over the runs, taken in turns, with their ratios. Builds nothing.
#   bench/installer_window.sh [WINDOWS_BUILD [RUNS]]   (default build/windows, 5 runs)
# QM_NATIVE_BUILD names the native build with the sample game (default build/native);
# QM_INSTALLER and QM_CONSOLE name other programs to time in place of the build's (an older
# version, say).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$root/build/windows}" && pwd)
runs=${2:-5}
native=${QM_NATIVE_BUILD:-$root/build/native}
sample=$native/sample
installer=${QM_INSTALLER:-$build/bin/quillmoor_patch.exe}
console=${QM_CONSOLE:-$build/bin/qmpatch.exe}
driver=$build/tests/win32/installer_driver.exe
for f in "$installer" "$console" "$driver" "$sample/original/orvex2.dat"; do
  [ -f "$f" ] || { echo "installer_window.sh: $f is missing; build the native and windows presets" >&2; exit 2; }
done
outputs=(tuner_e.exe orvex2e.exe orvex2e.dat Varnisk.ttf)

work=$(mktemp -d "${TMPDIR:-/tmp}/qm-window-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
wine_run() { env -u DISPLAY "$root/scripts/wine-run.sh" --prefix "$build/wineprefix" "$@"; }

fresh_game() {
  rm -rf "$work/game"
  mkdir -p "$work/game"
  cp "$sample/original/"* "$work/game/"
}

# Seconds from the first output's birth to the last output's last change; fails when an output
# is missing or differs from the translation.
span() {
  local name times=()
  for name in "${outputs[@]}"; do
    cmp -s "$work/game/$name" "$sample/translated/$name" || { echo "$name not as translated" >&2; return 1; }
    times+=("$(stat -c '%.9W %.9Y' "$work/game/$name")")
  done
  printf '%s\n' "${times[@]}" | awk 'NR == 1 || $1 < first { first = $1 } NR == 1 || $2 > last { last = $2 }
    END { printf "%.3f\n", last - first }'
}

now() { date +%s.%N; }
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

wine_run cmd /c exit >/dev/null 2>&1 # the prefix and its screen up before the first run
window=() console_span=() to_files=() to_null=()
for run in $(seq "$runs"); do
  fresh_game
  wine_run "$driver" "Z:$installer" "Z:$work/game" --patch >"$work/driver.out" 2>&1 ||
    { cat "$work/driver.out" >&2; exit 1; }
  window+=("$(span)")

  fresh_game
  start=$(now)
  wine_run "$console" "Z:$work/game" >"$work/log.txt" 2>"$work/status.txt"
  end=$(now)
  console_span+=("$(span)")
  to_files+=("$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')")

  fresh_game
  start=$(now)
  wine_run "$console" "Z:$work/game" >/dev/null 2>&1
  end=$(now)
  span >/dev/null
  to_null+=("$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')")
  echo "run $run: window ${window[-1]} s, qmpatch.exe ${console_span[-1]} s; qmpatch.exe process: to files ${to_files[-1]} s, to /dev/null ${to_null[-1]} s"
done

w=$(printf '%s\n' "${window[@]}" | median)
c=$(printf '%s\n' "${console_span[@]}" | median)
f=$(printf '%s\n' "${to_files[@]}" | median)
n=$(printf '%s\n' "${to_null[@]}" | median)
echo
echo "medians of $runs runs, under Wine, same prefix and sample:"
echo "  first output to last, window (Patch pressed):   $w s"
echo "  first output to last, qmpatch.exe:              $c s"
echo "  ratio window / qmpatch.exe:                     $(ratio "$w" "$c")"
echo "  qmpatch.exe whole process, output to files:     $f s"
echo "  qmpatch.exe whole process, output to /dev/null: $n s"
echo "  ratio /dev/null / files:                        $(ratio "$n" "$f")"
