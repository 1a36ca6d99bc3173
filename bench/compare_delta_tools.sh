#!/bin/sh
# Side by side, as whole processes on files: `qmdelta apply` against `xdelta3 -d` and `bspatch`
# rebuilding the same targets from the same sources: the sample game's largest archive member
# (op_movie.ani, source and translation) and both executables. Each delta is made once by its
# own tool (ours by `qmdelta encode`, xdelta3 with -e -9, bsdiff); then every run starts each
# program once, in turns, under GNU time, and takes its wall time and peak resident set. The
# figures are medians over the runs, with the ratio ours / theirs; the rebuilt file is compared
# with the target every time. Builds nothing: give it the native build directory.
#
#   bench/compare_delta_tools.sh build/native [RUNS]
#
# The tail: `tail` runs `qmdelta apply` and `xdelta3 -d` on the largest member RUNS times (40 by
# default) in turns and prints, for each, the median wall time, the slowest and their ratio, the
# figure a player waiting on one run meets. Two floors run in the same turns: bench/floor_write,
# which does the least that `qmdelta apply` does (maps the source, proves its checksum and writes
# it out whole), and `cp` of the target; the slowest of their runs against their median is what
# the machine itself adds to that work. With
# QM_QMDELTA_BEFORE=PROGRAM, a row for another build of qmdelta is added, so that a change is
# measured against what it replaces in the same run.
#
#   bench/compare_delta_tools.sh build/native tail [RUNS]
set -eu

if [ $# -lt 1 ]; then
    echo "usage: $0 BUILD_DIR [RUNS] | BUILD_DIR tail [RUNS]" >&2
    exit 2
fi
build=$1
mode=compare runs=${2:-7}
if [ "${2:-}" = tail ]; then
    mode=tail runs=${3:-40}
fi
find_program() {
    for p in "$build/bin/$1" "$build/tools/$2/$1"; do
        [ -x "$p" ] && { echo "$p"; return; }
    done
    echo "no $1 under $build" >&2
    exit 2
}
qmdelta=$(find_program qmdelta delta)
qmarc=$(find_program qmarc archive_tool)
sample=$build/sample
[ -f "$sample/original/orvex2.dat" ] || { echo "no sample game under $build" >&2; exit 2; }
for tool in xdelta3 bsdiff bspatch /usr/bin/time; do
    command -v $tool >/dev/null || { echo "$tool is not installed" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/qm-delta-compare.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$qmarc" extract "$sample/original/orvex2.dat" "$work/src" op_movie.ani >/dev/null
"$qmarc" extract "$sample/translated/orvex2e.dat" "$work/dst" op_movie.ani >/dev/null

now_ns() { date +%s%N; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
size() { wc -c < "$1" | tr -d ' '; }

# One pair: name, source, target.
compare() {
    name=$1 src=$2 dst=$3
    d=$work/$name
    mkdir -p "$d"
    "$qmdelta" encode "$src" "$dst" "$d/ours.delta" >/dev/null
    xdelta3 -e -9 -f -s "$src" "$dst" "$d/x.vcdiff"
    bsdiff "$src" "$dst" "$d/b.patch"
    : > "$d/ours.t"; : > "$d/x.t"; : > "$d/b.t"
    : > "$d/ours.m"; : > "$d/x.m"; : > "$d/b.m"
    i=0
    while [ $i -lt "$runs" ]; do
        for tool in ours x b; do
            rm -f "$d/out"
            case $tool in
            ours) set -- "$qmdelta" apply "$src" "$d/ours.delta" "$d/out" ;;
            x) set -- xdelta3 -d -f -s "$src" "$d/x.vcdiff" "$d/out" ;;
            b) set -- bspatch "$src" "$d/out" "$d/b.patch" ;;
            esac
            start=$(now_ns)
            /usr/bin/time -f %M -o "$d/mem" "$@" >/dev/null
            stop=$(now_ns)
            cmp -s "$d/out" "$dst" || { echo "$1 rebuilt a different $name" >&2; exit 1; }
            echo $(( (stop - start) / 1000 )) >> "$d/$tool.t"
            tail -n 1 "$d/mem" >> "$d/$tool.m"
        done
        i=$((i + 1))
    done
    ot=$(median < "$d/ours.t"); om=$(median < "$d/ours.m")
    s=$(size "$src"); t=$(size "$dst")
    printf '\n%s: source %s bytes, target %s bytes; limit on peak memory: source + target + 4 MiB = %d KiB\n' \
        "$name" "$s" "$t" $(( (s + t) / 1024 + 4096 ))
    printf '%-16s %12s %10s %10s %9s %9s\n' program "delta bytes" "median ms" "peak KiB" "ours/time" "ours/mem"
    for tool in ours x b; do
        case $tool in
        ours) label="qmdelta apply"; delta=$d/ours.delta ;;
        x) label="xdelta3 -d"; delta=$d/x.vcdiff ;;
        b) label="bspatch"; delta=$d/b.patch ;;
        esac
        tt=$(median < "$d/$tool.t"); tm=$(median < "$d/$tool.m")
        awk -v l="$label" -v d="$(size "$delta")" -v t="$tt" -v m="$tm" -v ot="$ot" -v om="$om" \
            'BEGIN { printf "%-16s %12s %10.1f %10d %9.2f %9.2f\n", l, d, t / 1000, m, ot / t, om / m }'
    done
}

# The slowest of many runs against their median, for each program in turns on op_movie.ani.
tail_of_runs() {
    src=$work/src/op_movie.ani dst=$work/dst/op_movie.ani d=$work/tail
    mkdir -p "$d"
    "$qmdelta" encode "$src" "$dst" "$d/ours.delta" >/dev/null
    xdelta3 -e -9 -f -s "$src" "$dst" "$d/x.vcdiff"
    floor=$build/bench/floor_write
    [ -x "$floor" ] || { echo "no floor_write under $build/bench" >&2; exit 2; }
    tools="ours x floor cp"
    [ -n "${QM_QMDELTA_BEFORE:-}" ] && tools="before ours x floor cp"
    for tool in $tools; do : > "$d/$tool.t"; done
    i=0
    while [ $i -lt "$runs" ]; do
        for tool in $tools; do
            rm -f "$d/out"
            case $tool in
            before) set -- "$QM_QMDELTA_BEFORE" apply "$src" "$d/ours.delta" "$d/out" ;;
            ours) set -- "$qmdelta" apply "$src" "$d/ours.delta" "$d/out" ;;
            x) set -- xdelta3 -d -f -s "$src" "$d/x.vcdiff" "$d/out" ;;
            floor) set -- "$floor" "$src" "$d/out" ;;
            cp) set -- cp "$dst" "$d/out" ;;
            esac
            start=$(now_ns)
            "$@" >/dev/null
            stop=$(now_ns)
            expected=$dst
            [ $tool = floor ] && expected=$src
            cmp -s "$d/out" "$expected" || { echo "$1 wrote a different op_movie.ani" >&2; exit 1; }
            echo $(( (stop - start) / 1000 )) >> "$d/$tool.t"
        done
        i=$((i + 1))
    done
    printf 'op_movie.ani, %s runs each in turns, wall time of whole processes\n' "$runs"
    printf '%-24s %10s %10s %14s\n' program "median ms" "slowest ms" "slowest/median"
    for tool in $tools; do
        case $tool in
        before) label="qmdelta apply (before)" ;;
        ours) label="qmdelta apply" ;;
        x) label="xdelta3 -d" ;;
        floor) label="floor_write" ;;
        cp) label="cp of the target" ;;
        esac
        m=$(median < "$d/$tool.t"); w=$(sort -n "$d/$tool.t" | tail -n 1)
        awk -v l="$label" -v m="$m" -v w="$w" \
            'BEGIN { printf "%-24s %10.1f %10.1f %14.2f\n", l, m / 1000, w / 1000, w / m }'
    done
}
if [ $mode = tail ]; then
    tail_of_runs
    exit 0
fi

printf 'whole processes on files, %s runs each in turns, medians; wall time and peak resident set by GNU time\n' "$runs"
compare op_movie.ani "$work/src/op_movie.ani" "$work/dst/op_movie.ani"
compare orvex2.exe "$sample/original/orvex2.exe" "$sample/translated/orvex2e.exe"
compare tuner.exe "$sample/original/tuner.exe" "$sample/translated/tuner_e.exe"
