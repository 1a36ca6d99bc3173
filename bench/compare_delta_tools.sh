#!/bin/sh
# Side by side: our delta applier against xdelta3 -d and bspatch rebuilding the same 16 MB
# target from the same source, each the median of several runs, with the ratio ours / theirs.
# Builds nothing: give it the bench_patch_apply binary or a build directory that holds it.
#
#   bench/compare_delta_tools.sh build/native [RUNS]
set -eu

if [ $# -lt 1 ]; then
    echo "usage: $0 BENCH_BINARY|BUILD_DIR [RUNS]" >&2
    exit 2
fi
bench=$1
[ -d "$bench" ] && bench=$bench/bench/bench_patch_apply
runs=${2:-7}
[ -x "$bench" ] || { echo "no bench_patch_apply at $bench" >&2; exit 2; }
for tool in xdelta3 bsdiff bspatch; do
    command -v $tool >/dev/null || { echo "$tool is not installed" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/qm-delta-compare.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$bench" --write-pair "$work"
src=$work/source.bin
dst=$work/target.bin

echo "making deltas (bsdiff takes a while) ..." >&2
xdelta3 -e -f -s "$src" "$dst" "$work/x.vcdiff"
bsdiff "$src" "$dst" "$work/b.patch"

now_ms() { date +%s%N | awk '{ printf "%.3f", $1 / 1e6 }'; }

# Median wall time in ms of RUNS runs of a command; checks the rebuilt file each time.
median_ms() {
    out=$1
    shift
    times=""
    i=0
    while [ $i -lt "$runs" ]; do
        rm -f "$out"
        start=$(now_ms)
        "$@" >/dev/null
        stop=$(now_ms)
        cmp -s "$out" "$dst" || { echo "$1 rebuilt a different file" >&2; exit 1; }
        times="$times $(awk -v a="$start" -v b="$stop" 'BEGIN { printf "%.3f", b - a }')"
        i=$((i + 1))
    done
    echo $times | tr ' ' '\n' | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

xdelta_ms=$(median_ms "$work/x.out" xdelta3 -d -f -s "$src" "$work/x.vcdiff" "$work/x.out")
bspatch_ms=$(median_ms "$work/b.out" bspatch "$src" "$work/b.out" "$work/b.patch")
set -- $("$bench" --apply-pair "$work" "$runs")
ours_ms=$2
ours_delta=$4

size() { wc -c < "$1" | tr -d ' '; }
printf '%s source, %s target bytes; median of %s runs, file to file\n' "$(size "$src")" "$(size "$dst")" "$runs"
printf '%-22s %12s %12s %14s\n' tool "delta bytes" "median ms" "ours / theirs"
printf '%-22s %12s %12s %14s\n' "patch_apply (ours)" "$ours_delta" "$ours_ms" "1.00"
awk -v o="$ours_ms" -v t="$xdelta_ms" -v d="$(size "$work/x.vcdiff")" \
    'BEGIN { printf "%-22s %12s %12s %14.2f\n", "xdelta3 -d", d, t, o / t }'
awk -v o="$ours_ms" -v t="$bspatch_ms" -v d="$(size "$work/b.patch")" \
    'BEGIN { printf "%-22s %12s %12s %14.2f\n", "bspatch", d, t, o / t }'
