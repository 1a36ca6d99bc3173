#!/usr/bin/env bash
# The analysis stage: clang-tidy with the checks of the tree's .clang-tidy, and cppcheck, over
# the project's own sources in the native build's compile_commands.json (configured here if
# need be; nothing is built). Each tool is one test; a finding fails it. Ends with the line
# "N passed, N failed" that scripts/test.sh reads.
#   bash scripts/check-analysis.sh
set -uo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."
root=$PWD
jobs=${QM_JOBS:-$(nproc)}
build=build/native
logs=build/test-logs
mkdir -p "$logs"

if ! cmake --preset native >"$logs/analysis-configure.log" 2>&1; then
  cat "$logs/analysis-configure.log"
  echo "check-analysis.sh: configuring the native build failed"
  echo "0 passed, 2 failed"
  exit 1
fi

passed=0
failed=0
# The project's own sources, as the build compiles them: not the payload it generates.
sources="^$root/(stream|threads|coding|archive|patch|installer|tools|tests|bench|fuzz)/"

start=$SECONDS
if run-clang-tidy-14 -p "$build" -j "$jobs" -quiet "$sources" >"$logs/clang-tidy.log" 2>&1; then
  passed=$((passed + 1))
  echo "clang-tidy: no findings ($((SECONDS - start))s)"
else
  failed=$((failed + 1))
  # A header's finding is reported once for each source that includes it.
  sed 's/\x1b\[[0-9;]*m//g' "$logs/clang-tidy.log" | grep -E '(warning|error): ' |
    sed "s|$root/||" | sort -u
  echo "clang-tidy: findings above ($((SECONDS - start))s; whole log: $logs/clang-tidy.log)"
fi

# Warnings, performance and portability; cppcheck's style class is left out, since it asks for
# standard algorithms in place of the plain loops the house style writes.
# cppcheck refuses a compilation database that names a file not made yet (the payload's
# generated sources, when nothing is built), so it reads a copy without the build's files.
jq --arg build "$root/build/" '[.[] | select(.file | startswith($build) | not)]' \
  "$build/compile_commands.json" >"$logs/cppcheck-commands.json"

start=$SECONDS
if cppcheck --project="$logs/cppcheck-commands.json" -i build \
  --enable=warning,performance,portability --library=googletest --inline-suppr \
  --error-exitcode=1 -q -j "$jobs" --template='{file}:{line}: {severity} {id}: {message}' \
  >"$logs/cppcheck.log" 2>&1; then
  passed=$((passed + 1))
  echo "cppcheck: no findings ($((SECONDS - start))s)"
else
  failed=$((failed + 1))
  sed "s|$root/||" "$logs/cppcheck.log"
  echo "cppcheck: findings above ($((SECONDS - start))s)"
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
