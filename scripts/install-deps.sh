#!/usr/bin/env bash
# Installs every Debian package that the builds, the tests and the benchmarks need.
# Idempotent: when everything is there it only checks and returns.
set -euo pipefail

packages=(
  g++ cmake ninja-build googletest libgtest-dev
  clang libclang-rt-14-dev clang-format clang-tidy cppcheck jq gcovr
  g++-mingw-w64-i686 mingw-w64-tools
  wine wine32:i386 xvfb xauth xdotool icoutils imagemagick openbox
  xdelta3 bsdiff gzip time zlib1g-dev
  emscripten chromium
)
# npm for the browser test's driver; a machine whose Node.js came with its own npm keeps it.
command -v npm >/dev/null || packages+=(npm)

sudo_cmd=""
[ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"

# wine32 is an i386 package.
dpkg --print-foreign-architectures | grep -qx i386 || $sudo_cmd dpkg --add-architecture i386

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps.sh: installing ${missing[*]}"
  $sudo_cmd env DEBIAN_FRONTEND=noninteractive apt-get -o Acquire::Retries=3 update -q
  $sudo_cmd env DEBIAN_FRONTEND=noninteractive apt-get -o Acquire::Retries=3 install -y -q "${missing[@]}"
fi
