#!/usr/bin/env bash
# Every check of the project, one stage after another, each reported on a line of its own:
# format (clang-format), analysis (clang-tidy and cppcheck), then the builds and their tests:
# native (g++), asan (the same tests under AddressSanitizer and UndefinedBehaviorSanitizer),
# tsan (the core's and the job's tests under ThreadSanitizer, the job shared out over threads),
# windows (MinGW programs under Wine), linux (the players' static console program), wasm (the
# core as WebAssembly under node), browser (the web page in headless Chromium) and fuzz (short
# libFuzzer runs). Installs what is missing first. Exits nonzero if anything fails.
#   bash scripts/test.sh                  every stage (QM_JOBS=N to use fewer than all cores)
#   bash scripts/test.sh native fuzz      only the stages named, in the table's order
set -uo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."
jobs=${QM_JOBS:-$(nproc)}
export QM_JOBS=$jobs
logs=build/test-logs

# The stages, in the order they run, one line each: name, kind, arguments.
#   preset NAME [env arguments for ctest...]: configure, build and test the CMake preset NAME
#   script COMMAND...: run a check; it passes when it exits 0, and a last line of its output
#     "N passed, N failed" gives its counts (otherwise it counts as one test)
stages=(
  "format   script bash scripts/check-format.sh"
  "analysis script bash scripts/check-analysis.sh"
  "native   preset native"
  "asan     preset asan"
  "tsan     preset tsan"
  "windows  preset windows -u DISPLAY"
  "linux    preset linux"
  "wasm     preset wasm"
  "browser  script bash scripts/browser-test.sh"
  "fuzz     preset fuzz"
)

# Extra ctest arguments per preset. The window tests under Wine run without a window manager
# on a loaded machine, where a dialog now and then takes longer to appear than a test waits
# for: each failed test there gets one more try (a real fault fails both), and the summary
# names every test that needed it.
declare -A QM_CTEST_ARGS=([windows]="--repeat until-pass:2")

known=()
for line in "${stages[@]}"; do known+=("${line%% *}"); done
for wanted in "$@"; do
  if ! printf '%s\n' "${known[@]}" | grep -qx -- "$wanted"; then
    echo "test.sh: no stage '$wanted'; the stages are: ${known[*]}" >&2
    exit 2
  fi
done

t0=$SECONDS
bash scripts/install-deps.sh || { echo "test.sh: installing the dependencies failed" >&2; exit 1; }
deps_time=$((SECONDS - t0))
mkdir -p "$logs"

total_passed=0
total_failed=0
report=()

# add_report NAME STATUS PASSED FAILED TIMES: one line of the summary, and the totals.
add_report() {
  total_passed=$((total_passed + $3))
  total_failed=$((total_failed + $4))
  report+=("$(printf '%-9s %-18s %4d passed %3d failed   %s' "$1" "$2" "$3" "$4" "$5")")
}

# run_preset NAME [env arguments for ctest...]: configure, build and test one preset.
# A build that fails still builds what it can (ninja -k 0) and runs the tests it has; the
# failed build counts as one failed test, and a failed configure as one, so the totals never
# look clean when part of a stage did not even get to its tests.
run_preset() {
  local preset=$1; shift
  local start=$SECONDS build_time test_time passed=0 failed=0 status=ok build_failed=0
  echo "=== $preset: configure and build"
  if ! cmake --preset "$preset" >"$logs/$preset-configure.log" 2>&1; then
    cat "$logs/$preset-configure.log"
    status="configure failed"
  elif ! cmake --build --preset "$preset" -j "$jobs" -- -k 0 >"$logs/$preset-build.log" 2>&1; then
    grep -E -B2 -A8 '(error|FAILED)' "$logs/$preset-build.log" | head -n 200
    echo "(whole build log: $logs/$preset-build.log)"
    build_failed=1
  fi
  build_time=$((SECONDS - start))
  start=$SECONDS
  if [ "$status" = ok ]; then
    echo "=== $preset: test"
    env "$@" ctest --preset "$preset" -j "$jobs" --timeout 600 ${QM_CTEST_ARGS[$preset]:-} 2>&1 |
      tee "$logs/$preset-test.log"
    local rc=${PIPESTATUS[0]}
    local summary
    summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$logs/$preset-test.log" | tail -n1)
    if [ -n "$summary" ]; then
      local all
      failed=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$summary")
      all=$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$summary")
      passed=$((all - failed))
    elif ! grep -q 'No tests were found' "$logs/$preset-test.log"; then
      failed=1
    fi
    if [ "$rc" -ne 0 ] && [ "$failed" -eq 0 ]; then failed=1; fi
    [ "$failed" -eq 0 ] || status="$failed failed"
    if [ "$build_failed" -eq 1 ]; then
      failed=$((failed + 1))
      status="build failed"
    fi
  else
    failed=1
  fi
  test_time=$((SECONDS - start))
  add_report "$preset" "$status" "$passed" "$failed" \
    "$(printf 'build %4ds   test %4ds' "$build_time" "$test_time")"
  [ "$status" = "configure failed" ] || note_retries "$logs/$preset-test.log"
}

# run_script NAME COMMAND...: one check that is not a preset's tests.
run_script() {
  local name=$1; shift
  local start=$SECONDS passed=0 failed=0 status=ok counts
  echo "=== $name"
  "$@" 2>&1 | tee "$logs/$name.log"
  local rc=${PIPESTATUS[0]}
  counts=$(tail -n1 "$logs/$name.log" | grep -E '^[0-9]+ passed, [0-9]+ failed$')
  if [ -n "$counts" ]; then
    passed=${counts%% passed*}
    failed=$(sed -E 's/.*, ([0-9]+) failed/\1/' <<<"$counts")
  elif [ "$rc" -eq 0 ]; then
    passed=1
  fi
  if [ "$rc" -ne 0 ] && [ "$failed" -eq 0 ]; then failed=1; fi
  [ "$failed" -eq 0 ] || status="$failed failed"
  add_report "$name" "$status" "$passed" "$failed" "$(printf 'time %5ds' $((SECONDS - start)))"
}

# Names in the summary every test that failed its first try in a stage with retries: ctest
# prints a first try with its count ("3/21 Test #7: name ... ***Failed") and a retry without.
note_retries() {
  local log=$1 name
  while read -r name; do
    if grep -Eq "^ +Test +#[0-9]+: $name \.* +Passed" "$log"; then
      report+=("          retried: $name (passed on its second try)")
    else
      report+=("          retried: $name (failed both tries)")
    fi
  done < <(grep -E '^ *[0-9]+/[0-9]+ Test +#[0-9]+: [^ ]+ \.*\*\*\*' "$log" |
    sed -E 's/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: ([^ ]+) .*/\1/')
}

for line in "${stages[@]}"; do
  read -r -a fields <<<"$line"
  name=${fields[0]}
  if [ $# -gt 0 ] && ! printf '%s\n' "$@" | grep -qx -- "$name"; then continue; fi
  case ${fields[1]} in
    preset) run_preset "${fields[2]}" "${fields[@]:3}" ;;
    script) run_script "$name" "${fields[@]:2}" ;;
  esac
done

echo
echo "=== summary (dependencies ${deps_time}s, total $((SECONDS - t0))s)"
printf '%s\n' "${report[@]}"
all=$((total_passed + total_failed))
percent=100
[ "$all" -eq 0 ] || percent=$((total_passed * 100 / all))
echo "$percent% tests passed, $total_failed tests failed out of $all"
echo "$total_passed passed, $total_failed failed"
[ "$total_failed" -eq 0 ]
