#!/bin/sh
# The whole patch job against what a translator could ship instead: one xdelta3 patch of
# orvex2.dat, one of each executable and the font gzipped, applied as processes one after
# another. Both sides rebuild the sample game in a scratch copy of it, in turns: `qmpatch` at
# one thread and at as many threads as the machine has cores, at most 8 (QM_THREADS), then the
# peer's four processes (xdelta3 -d -f -s three times, gzip -d -c). Every run's four outputs
# are compared byte for byte with the translation. The figures are the median and the slowest
# of the runs' wall times, the median CPU time (user + system) and the median peak resident
# set (GNU time; the peer's is the largest of its four processes), with the ratios ours / peer;
# each row names the machine's cores. The peer's patches are made once, by xdelta3 -e -9 -f -s
# and gzip -9, and are not timed. Builds nothing: give it the native build directory.
#
#   bench/compare_job_peer.sh build/native [RUNS]     (at least 9 runs; default 11)
set -eu

if [ $# -lt 1 ]; then
    echo "usage: $0 BUILD_DIR [RUNS]" >&2
    exit 2
fi
build=$1
runs=${2:-11}
[ "$runs" -ge 9 ] || { echo "$0: at least 9 runs" >&2; exit 2; }
qmpatch=$build/bin/qmpatch
[ -x "$qmpatch" ] || qmpatch=$build/tools/console/qmpatch
[ -x "$qmpatch" ] || { echo "no qmpatch under $build" >&2; exit 2; }
sample=$build/sample
[ -f "$sample/original/orvex2.dat" ] || { echo "no sample game under $build" >&2; exit 2; }
for tool in xdelta3 gzip /usr/bin/time; do
    command -v $tool >/dev/null || { echo "$tool is not installed" >&2; exit 2; }
done
cores=$(nproc)
threads=$cores
[ "$threads" -le 8 ] || threads=8
outputs="tuner_e.exe orvex2e.exe orvex2e.dat Varnisk.ttf"

work=$(mktemp -d "${TMPDIR:-/tmp}/qm-job-peer.XXXXXX")
trap 'rm -rf "$work"' EXIT
orig=$sample/original
tran=$sample/translated
mkdir -p "$work/ours" "$work/peer"
cp "$orig"/* "$work/ours/"
cp "$orig"/* "$work/peer/"
xdelta3 -e -9 -f -s "$orig/orvex2.dat" "$tran/orvex2e.dat" "$work/peer/dat.xd"
xdelta3 -e -9 -f -s "$orig/orvex2.exe" "$tran/orvex2e.exe" "$work/peer/exe.xd"
xdelta3 -e -9 -f -s "$orig/tuner.exe" "$tran/tuner_e.exe" "$work/peer/tuner.xd"
gzip -9 -c "$tran/Varnisk.ttf" > "$work/peer/Varnisk.ttf.gz"

now_ns() { date +%s%N; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
largest() { sort -n | tail -n 1; }
size() { wc -c < "$1" | tr -d ' '; }

# GNU time's record of one process, appended to $work/proc: CPU milliseconds, peak KiB.
timed() {
    /usr/bin/time -f '%U %S %M' -o "$work/t" "$@"
    awk '{ printf "%d %d\n", ($1 + $2) * 1000 + 0.5, $3 }' "$work/t" >> "$work/proc"
}

same_as_translated() {
    for name in $outputs; do
        cmp -s "$1/$name" "$tran/$name" || { echo "$2 wrote a different $name" >&2; exit 1; }
    done
}

# One run of the peer in its game folder: the four processes one after another.
peer_run() {
    (cd "$work/peer" && rm -f $outputs &&
        : > "$work/proc" &&
        start=$(now_ns) &&
        timed xdelta3 -d -f -s orvex2.dat dat.xd orvex2e.dat &&
        timed xdelta3 -d -f -s orvex2.exe exe.xd orvex2e.exe &&
        timed xdelta3 -d -f -s tuner.exe tuner.xd tuner_e.exe &&
        timed sh -c 'exec gzip -d -c Varnisk.ttf.gz > Varnisk.ttf' &&
        stop=$(now_ns) &&
        echo $(( (stop - start) / 1000 )) > "$work/wall")
}

# One run of the job in its game folder, at $1 threads.
ours_run() {
    rm -f "$work/ours/tuner_e.exe" "$work/ours/orvex2e.exe" "$work/ours/orvex2e.dat" \
        "$work/ours/Varnisk.ttf"
    : > "$work/proc"
    start=$(now_ns)
    QM_THREADS=$1 timed "$qmpatch" "$work/ours" >/dev/null 2>&1
    stop=$(now_ns)
    echo $(( (stop - start) / 1000 )) > "$work/wall"
}

# Appends the run just made to the figures of row $1: wall us, CPU ms, peak KiB.
record() {
    cat "$work/wall" >> "$work/$1.wall"
    awk '{ c += $1 } END { print c }' "$work/proc" >> "$work/$1.cpu"
    awk '{ print $2 }' "$work/proc" | largest >> "$work/$1.mem"
}

rows="ours1 ours$threads peer"
[ "$threads" -eq 1 ] && rows="ours1 peer"
for row in $rows; do : > "$work/$row.wall"; : > "$work/$row.cpu"; : > "$work/$row.mem"; done
i=0
while [ $i -lt "$runs" ]; do
    for row in $rows; do
        case $row in
        peer) peer_run; same_as_translated "$work/peer" "the peer" ;;
        ours*) ours_run "${row#ours}"; same_as_translated "$work/ours" "qmpatch" ;;
        esac
        record "$row"
    done
    i=$((i + 1))
done

pw=$(median < "$work/peer.wall"); ps=$(largest < "$work/peer.wall")
pc=$(median < "$work/peer.cpu"); pm=$(median < "$work/peer.mem")
payload=$(size "$build/payload/payload.bin" 2>/dev/null || echo '?')
peer_bytes=$(( $(size "$work/peer/dat.xd") + $(size "$work/peer/exe.xd") + $(size "$work/peer/tuner.xd") + $(size "$work/peer/Varnisk.ttf.gz") ))
printf 'the sample game rebuilt as whole processes, %s runs in turns; medians and the slowest run\n' "$runs"
printf 'ours: the payload, %s bytes\n' "$payload"
printf 'peer: xdelta3 -e -9 patches of orvex2.dat, orvex2.exe, tuner.exe and gzip -9 of Varnisk.ttf, %s bytes\n' "$peer_bytes"
printf '%-6s %-8s %-22s %10s %11s %8s %9s %10s %11s %9s %9s\n' cores threads program "median ms" "slowest ms" "CPU ms" "peak KiB" "wall/peer" "slow/peer" "CPU/peer" "mem/peer"
for row in $rows; do
    case $row in
    peer) label="xdelta3 -d, gzip -d"; n=1 ;;
    ours*) label="qmpatch"; n=${row#ours} ;;
    esac
    w=$(median < "$work/$row.wall"); s=$(largest < "$work/$row.wall")
    c=$(median < "$work/$row.cpu"); m=$(median < "$work/$row.mem")
    awk -v k="$cores" -v t="$n" -v l="$label" -v w="$w" -v s="$s" -v c="$c" -v m="$m" \
        -v pw="$pw" -v ps="$ps" -v pc="$pc" -v pm="$pm" \
        'BEGIN { printf "%-6d %-8d %-22s %10.1f %11.1f %8d %9d %10.2f %11.2f %9.2f %9.2f\n", k, t, l, w / 1000, s / 1000, c, m, w / pw, s / ps, c / pc, m / pm }'
done
