#!/usr/bin/env bash
# Every test of the project, in four builds: native (g++), asan (the same tests under
# AddressSanitizer and UndefinedBehaviorSanitizer), windows (MinGW programs under Wine) and
# fuzz (short libFuzzer runs). Installs what is missing first. Exits nonzero if anything fails.
#   bash scripts/test.sh            (QM_JOBS=N to use fewer than all cores)
set -uo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."
jobs=${QM_JOBS:-$(nproc)}
logs=build/test-logs

t0=$SECONDS
bash scripts/install-deps.sh || { echo "test.sh: installing the dependencies failed" >&2; exit 1; }
deps_time=$((SECONDS - t0))
mkdir -p "$logs"

total_passed=0
total_failed=0
report=()

# run_stage PRESET [env arguments for ctest...]: configure, build and test one preset.
# A build that fails still builds what it can (ninja -k 0) and runs the tests it has; the
# failed build counts as one failed test, and a failed configure as one, so the totals never
# look clean when part of a stage did not even get to its tests.
run_stage() {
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
  total_passed=$((total_passed + passed))
  total_failed=$((total_failed + failed))
  report+=("$(printf '%-8s %-18s %4d passed %3d failed   build %4ds   test %4ds' \
    "$preset" "$status" "$passed" "$failed" "$build_time" "$test_time")")
  [ "$status" = "configure failed" ] || note_retries "$logs/$preset-test.log"
}

# Names in the summary every test that failed its first try in a stage with retries: ctest
# prints a first try with its count ("3/21 Test #7: name ... ***Failed") and a retry without.
note_retries() {
  local log=$1 name
  while read -r name; do
    if grep -Eq "^ +Test +#[0-9]+: $name \.* +Passed" "$log"; then
      report+=("         retried: $name (passed on its second try)")
    else
      report+=("         retried: $name (failed both tries)")
    fi
  done < <(grep -E '^ *[0-9]+/[0-9]+ Test +#[0-9]+: [^ ]+ \.*\*\*\*' "$log" |
    sed -E 's/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: ([^ ]+) .*/\1/')
}

# Extra ctest arguments per stage. The window tests under Wine run without a window manager on
# a loaded machine, where a dialog now and then takes longer to appear than a test waits for:
# each failed test there gets one more try (a real fault fails both), and the summary names
# every test that needed it.
declare -A QM_CTEST_ARGS=([windows]="--repeat until-pass:2")

run_stage native
# The sanitizer build reuses the native build's generated data (QM_NATIVE_DIR).
run_stage asan
# Windows tests always get private Xvfb screens from the Wine wrapper, never a desktop's.
run_stage windows -u DISPLAY
run_stage fuzz

echo
echo "=== summary (dependencies ${deps_time}s, total $((SECONDS - t0))s)"
printf '%s\n' "${report[@]}"
all=$((total_passed + total_failed))
percent=100
[ "$all" -eq 0 ] || percent=$((total_passed * 100 / all))
echo "$percent% tests passed, $total_failed tests failed out of $all"
echo "$total_passed passed, $total_failed failed"
[ "$total_failed" -eq 0 ]
