#!/usr/bin/env bash
# The browser stage: the web page in Debian's Chromium, headless, on the sample game (see
# tests/web/page_test.js). Builds what it needs first (the native preset for the sample game
# and qmpatch, the wasm preset's page), installs the test's driver from npm with the versions
# of its lock file, and never a browser: the test drives /usr/bin/chromium.
#   bash scripts/browser-test.sh [SCREENSHOTS]   (default build/browser-test/screenshots;
#                                                 docs/screenshots for the README's)
set -uo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
jobs=${QM_JOBS:-$(nproc)}
work=$root/build/browser-test
screenshots=${1:-$work/screenshots}
mkdir -p "$work"

fail() { echo "browser-test.sh: $*" >&2; echo "0 passed, 1 failed"; exit 1; }

{ cmake --preset native && cmake --build --preset native -j "$jobs"; } >"$work/native-build.log" 2>&1 ||
  fail "the native build failed ($work/native-build.log)"
{ cmake --preset wasm && cmake --build --preset wasm -j "$jobs" --target page; } >"$work/wasm-build.log" 2>&1 ||
  fail "the wasm build of the page failed ($work/wasm-build.log)"

# The driver's packages, exactly as locked, in a folder of the build.
deps=$work/deps
mkdir -p "$deps"
cp tests/web/package.json tests/web/package-lock.json "$deps/"
(cd "$deps" && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error) >"$work/npm.log" 2>&1 ||
  fail "npm ci failed ($work/npm.log)"

exec node tests/web/page_test.js --page build/wasm/page --original build/native/sample/original \
  --qmpatch build/native/bin/qmpatch --payload build/native/payload/payload.bin \
  --work "$work/run" --deps "$deps" --screenshots "$screenshots"
