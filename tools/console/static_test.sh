#!/usr/bin/env bash
# The players' Linux program as shipped: no shared library at all (so it starts on any
# distribution, whatever its C library), no symbols or debug sections, and no build path in it
# (a build in another clone gives the same bytes).
#   static_test.sh PROGRAM SOURCE_DIR BINARY_DIR
set -uo pipefail
program=$1 source_dir=$2 binary_dir=$3
failed=0
fail() { echo "FAIL: $*"; failed=1; }

interpreter=$(readelf -l "$program" | grep -c 'Requesting program interpreter')
needed=$(readelf -d "$program" 2>/dev/null | grep -c '(NEEDED)')
[ "$interpreter" -eq 0 ] && [ "$needed" -eq 0 ] || fail "$program is dynamically linked"
# ldd says so in its own words (and exits 1) for a program with no dynamic section at all.
said=$(ldd "$program" 2>&1)
grep -q 'not a dynamic executable' <<<"$said" || fail "ldd: $said"
sections=$(readelf -S -W "$program" | grep -E -o '\.(symtab|debug_[a-z]+)' | sort -u | tr '\n' ' ')
[ -z "$sections" ] || fail "$program keeps $sections"
for folder in "$source_dir" "$binary_dir"; do
  ! grep -q -F -a "$folder" "$program" || fail "$program holds the build path $folder"
done
[ "$failed" -eq 0 ] && echo "$program: static, stripped, no build path ($(stat -c %s "$program") bytes)"
exit "$failed"
