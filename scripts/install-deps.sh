#!/usr/bin/env bash
# Installs every Debian package that the builds, the tests and the benchmarks need.
# Idempotent: when everything is there it only checks and returns.
set -euo pipefail

packages=(
  g++ cmake ninja-build googletest libgtest-dev libbenchmark-dev
  clang libclang-rt-14-dev
  g++-mingw-w64-i686 mingw-w64-tools
  wine wine32:i386 xvfb xauth xdotool icoutils imagemagick
  xdelta3 bsdiff gzip time
)

need_apt=0
dpkg --print-foreign-architectures | grep -qx i386 || { dpkg --add-architecture i386; need_apt=1; }

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update -q
  $sudo_cmd apt-get install -y -q "${missing[@]}"
fi
