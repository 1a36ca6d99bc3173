#!/usr/bin/env bash
# The main job: installs what is missing, builds the native tree and shows what it can do:
# the core's unit tests, the benchmarks, and the installer itself, built for Windows and run
# under Wine on a scratch copy of the sample game, then timed against the console program.
# Each step is one function below.
#   bash scripts/run.sh            (QM_JOBS=N to use fewer than all cores)
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."
jobs=${QM_JOBS:-$(nproc)}
native=build/native
windows=build/windows

step() { printf '\n=== %s\n' "$*"; }

install_deps() {
  step "dependencies"
  bash scripts/install-deps.sh
}

build_native() {
  step "native build ($native)"
  cmake --preset native >/dev/null
  cmake --build --preset native -j "$jobs"
}

core_tests() {
  step "core unit tests"
  "$native/tests/core_tests" --gtest_brief=1
}

benchmarks() {
  local found=0 bench
  for bench in "$native"/bench/bench_*; do
    [ -x "$bench" ] && [ -f "$bench" ] || continue
    found=1
    step "benchmark $(basename "$bench")"
    "$bench"
  done
  [ "$found" -eq 1 ] || { step "benchmarks"; echo "no benchmark programs yet"; }
}

# The whole job as a process against xdelta3 patches of the same files, at 1 thread and at the
# machine's core count; on a machine of more than 4 cores, once more on 4 of them, the count a
# player's machine most often has.
job_peer_benchmark() {
  step "benchmark: the whole job against xdelta3 and gzip"
  bench/compare_job_peer.sh "$native"
  if [ "$(nproc)" -gt 4 ] && command -v taskset >/dev/null; then
    step "benchmark: the whole job against xdelta3 and gzip, on 4 cores"
    taskset -c 0-3 bench/compare_job_peer.sh "$native"
  fi
}

# The slowest of 40 runs of qmdelta apply on the largest member against their median.
delta_tail_benchmark() {
  step "benchmark: the slowest of 40 qmdelta apply runs against their median"
  sh bench/compare_delta_tools.sh "$native" tail
}

build_windows() {
  step "windows build ($windows): the installer, MinGW-w64 i686"
  cmake --preset windows >/dev/null
  cmake --build --preset windows -j "$jobs"
}

# The installer as a user meets it: started in the game folder, Patch pressed (by the driver,
# through window messages), the log read off the dialog, a screenshot taken, then Close.
installer_run() {
  local game=build/run/game shot=build/run/installer.png status=0 differ=0 f name
  step "installer under Wine on a scratch copy of the sample game ($game)"
  rm -rf "$game"
  mkdir -p "$game"
  cp "$native"/sample/original/* "$game"/
  scripts/drive-installer.sh --build "$windows" --patch "$game" "$shot" || status=$?
  step "installer outputs against the sample game's translation"
  for f in "$native"/sample/translated/*; do
    name=$(basename "$f")
    if cmp -s "$f" "$game/$name"; then
      echo "same as translated: $name"
    else
      echo "DIFFERENT:          $name"
      differ=1
    fi
  done
  if [ "$status" -ne 0 ] || [ "$differ" -ne 0 ]; then
    echo "run.sh: the installer's run did not give the translated game (exit code $status)" >&2
    return 1
  fi
  echo "the installer's run gave the translated game; screenshot: $shot"
}

# The window against the console program under Wine: medians of five runs each and their ratio.
window_benchmark() {
  step "benchmark: the installer's window against qmpatch.exe under Wine"
  bench/installer_window.sh "$windows"
}

install_deps
build_native
core_tests
benchmarks
job_peer_benchmark
delta_tail_benchmark
build_windows
installer_run
window_benchmark
step "done"
