#!/usr/bin/env bash
# Line and branch coverage of the native tests: builds the coverage preset (g++ --coverage, no
# optimisation, counters updated atomically since the job's tests run threads), runs its tests
# and prints the figures per folder of the sources, a figure to read rather than a threshold.
# Needs the native build made first (it reuses its sample game and payload). The per-file
# report is build/coverage/coverage.txt.
#   bash scripts/coverage.sh
set -uo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."
jobs=${QM_JOBS:-$(nproc)}
build=build/coverage

cmake --preset coverage >/dev/null || exit 1
# Objects of sources that have moved or gone stay in a build folder until asked to leave.
ninja -C "$build" -t cleandead >/dev/null
cmake --build --preset coverage -j "$jobs" >/dev/null || { echo "coverage.sh: build failed" >&2; exit 1; }
# Counts from an earlier run would add up with this one's, and the notes of a source that has
# moved or gone (no object beside them any more) would name a file that is not there.
find "$build" -name '*.gcda' -delete
find "$build" -name '*.gcno' | while read -r notes; do
  [ -e "${notes%.gcno}.o" ] || rm -f "$notes"
done
ctest --preset coverage -j "$jobs" --timeout 600 | tail -n 3

# The figure is of the code the tests check, so the tests themselves (tests/ and the *_test.cpp
# beside the tools) and the benchmarks, which no test runs, are left out; so are CMake's
# compiler probes. Branches that gcc adds for exceptions and ones it can prove unreachable are
# not the code's. One gcov at a time: Debian's gcovr 5.2 can hang for good with -j.
gcovr_args=(-r . --object-directory "$build" --exclude '^build/' --exclude '^tests/'
  --exclude '^bench/' --exclude '.*_test\.cpp$' --exclude-directories '.*/CMakeFiles/[0-9.]+'
  --exclude-throw-branches --exclude-unreachable-branches)
gcovr "${gcovr_args[@]}" --txt "$build/coverage.txt" --json-summary "$build/coverage.json" ||
  exit 1
python3 - "$build/coverage.json" <<'PY'
import collections, json, sys

# A folder is the first one, or the first two under tools/ and installer/.
def folder(name):
    parts = name.split("/")
    deep = parts[0] in ("tools", "installer")
    return "/".join(parts[:2] if deep and len(parts) > 2 else parts[:1]) + "/"

sums = collections.defaultdict(lambda: [0, 0, 0, 0])
for f in json.load(open(sys.argv[1]))["files"]:
    s = sums[folder(f["filename"])]
    s[0] += f["line_covered"]; s[1] += f["line_total"]
    s[2] += f["branch_covered"]; s[3] += f["branch_total"]
def pct(a, b):
    return f"{100.0 * a / b:5.1f}%" if b else "    -"
print(f"{'folder':22} {'lines':>17} {'branches':>17}")
total = [0, 0, 0, 0]
for name in sorted(sums):
    s = sums[name]
    total = [t + v for t, v in zip(total, s)]
    print(f"{name:22} {pct(s[0], s[1])} {s[0]:5}/{s[1]:<5} {pct(s[2], s[3])} {s[2]:5}/{s[3]:<5}")
print(f"{'all':22} {pct(total[0], total[1])} {total[0]:5}/{total[1]:<5} "
      f"{pct(total[2], total[3])} {total[2]:5}/{total[3]:<5}")
PY
