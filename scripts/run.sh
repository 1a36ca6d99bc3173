#!/usr/bin/env bash
# The main job: installs what is missing, builds the native tree and shows what it can do.
# For now that is the core's unit tests and the benchmarks; each step is one function below.
#   bash scripts/run.sh            (QM_JOBS=N to use fewer than all cores)
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."
jobs=${QM_JOBS:-$(nproc)}
native=build/native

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

install_deps
build_native
core_tests
benchmarks
step "done"
