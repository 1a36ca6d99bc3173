#!/usr/bin/env bash
# The format stage: every C++ file that git tracks is exactly as clang-format 14 writes it with
# the tree's .clang-format. Lists the files that differ and exits 1 if there is one.
#   bash scripts/check-format.sh
set -uo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."
format=clang-format-14
command -v "$format" >/dev/null || format=clang-format
"$format" --version | grep -q 'version 14\.' ||
  { echo "check-format.sh: clang-format 14 is needed (scripts/install-deps.sh)" >&2; exit 1; }

mapfile -t files < <(git ls-files -- '*.cpp' '*.h' '*.c' '*.cc' '*.hpp')
[ ${#files[@]} -gt 0 ] || { echo "check-format.sh: no C++ files found (not a git checkout?)" >&2; exit 1; }

out=$(printf '%s\0' "${files[@]}" |
  xargs -0 -n 8 -P "${QM_JOBS:-$(nproc)}" "$format" --dry-run -Werror 2>&1)
rc=$?
mapfile -t differ < <(grep -E '^[^ :]+:[0-9]+:[0-9]+: error: ' <<<"$out" | cut -d: -f1 | sort -u)
if [ "$rc" -ne 0 ] && [ ${#differ[@]} -eq 0 ]; then
  printf '%s\n' "$out"
  echo "check-format.sh: $format failed" >&2
  exit 1
fi

if [ ${#differ[@]} -gt 0 ]; then
  printf '  not formatted: %s\n' "${differ[@]}"
  echo "format: ${#differ[@]} of ${#files[@]} C++ files differ from .clang-format; mend with"
  echo "  $format -i ${differ[*]}"
  exit 1
fi
echo "format: all ${#files[@]} C++ files follow .clang-format"
