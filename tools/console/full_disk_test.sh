#!/usr/bin/env bash
# qmpatch.exe under Wine on a disk that fills up, twice for each output: the game folder is a
# tmpfs just large enough for the game's files, the outputs before that one and half of it, or
# all of it but its last page (the bytes a runtime writes only as it closes the file).
# Wine's C runtime may count bytes as written that never reached the disk, so the test holds
# the program to its log: every output that did not come out whole is listed, and the run never
# says "Patch successful!". Where a tmpfs cannot be mounted (mounting needs root), each run has
# a file-size limit of that many bytes instead (SIGXFSZ ignored, so writes fail rather than
# end the program; the limit cuts every larger output too); the test says which of the two ran.
#   full_disk_test.sh WINE_RUN PREFIX QMPATCH_EXE SAMPLE_DIR WORK_DIR
set -uo pipefail
[ $# -eq 5 ] || { echo "usage: full_disk_test.sh WINE_RUN PREFIX QMPATCH_EXE SAMPLE_DIR WORK_DIR" >&2; exit 2; }
wine_run=$1 prefix=$2 program=$3 sample=${4#Z:} work=$5 # the sample as a Unix path

outputs=(tuner_e.exe orvex2e.exe orvex2e.dat Varnisk.ttf)
# The log line that lists each output as failed (a pattern for grep -E).
declare -A listed=(
  [tuner_e.exe]='^tuner\.exe$'
  [orvex2e.exe]='^orvex2\.exe$'
  [orvex2e.dat]='^Error (finalizing DAT file|closing destination DAT file)\.$'
  [Varnisk.ttf]='^Varnisk\.ttf$'
)

page=4096
pages() { echo $((($(stat -c %s "$1") + page - 1) / page)); }

game=$work/game
umount "$game" 2>/dev/null
rm -rf "$work"
mkdir -p "$game"

mode=tmpfs
# QM_FULL_DISK=limit tries the fallback where a tmpfs could be mounted.
if [ "${QM_FULL_DISK:-}" = limit ]; then
  mode="file-size limit"
  echo "full_disk_test: QM_FULL_DISK=limit: using a file-size limit"
elif ! mount -t tmpfs -o size=1m tmpfs "$game" 2>"$work/mount.log"; then
  mode="file-size limit"
  echo "full_disk_test: no tmpfs ($(head -n1 "$work/mount.log")); using a file-size limit instead"
else
  umount "$game"
  echo "full_disk_test: the game folder on a tmpfs"
fi

game_pages=0
for name in "$sample"/original/*; do
  game_pages=$((game_pages + $(pages "$name")))
done

failed=0
before=0 # pages of the outputs written before the one to cut
for run in $(seq 0 $((${#outputs[@]} * 2 - 1))); do
  index=$((run / 2))
  cut=${outputs[$index]}
  whole=$(pages "$sample/translated/$cut")
  if [ $((run % 2)) -eq 0 ]; then room=$((whole / 2)); else room=$((whole - 1)); fi
  if [ "$mode" = tmpfs ]; then
    size=$(((game_pages + before + room) * page))
    mount -t tmpfs -o size=$size tmpfs "$game" || { echo "mounting a tmpfs of $size bytes failed"; exit 1; }
    what="tmpfs of $size bytes, room for $room of its $whole pages"
  else
    limit_kib=$((room * page / 1024))
    what="file-size limit of $limit_kib KiB"
  fi
  [ $((run % 2)) -eq 0 ] || before=$((before + whole))
  cp "$sample"/original/* "$game"/ || { echo "copying the game failed"; exit 1; }

  # The folder goes in as a Windows path (Z: is the Unix root).
  if [ "$mode" = tmpfs ]; then
    "$wine_run" --prefix "$prefix" "$program" "Z:$game" >"$work/log" 2>/dev/null
  else
    # Only the program gets the limit, not the Wine session the wrapper starts around it.
    "$wine_run" --prefix "$prefix" --script bash -c \
      'ulimit -f "$1" && trap "" XFSZ && exec wine "$2" "$3"' limit "$limit_kib" "$program" "Z:$game" \
      >"$work/log" 2>/dev/null
  fi
  rc=$?
  tr -d '\r' <"$work/log" >"$work/log.txt"

  problems=()
  [ "$rc" -eq 1 ] || problems+=("exit code $rc, not 1")
  ! grep -q 'Patch successful!' "$work/log.txt" || problems+=("says \"Patch successful!\"")
  cut_count=0
  for name in "${outputs[@]}"; do
    if ! cmp -s "$game/$name" "$sample/translated/$name"; then
      cut_count=$((cut_count + 1))
      grep -Eq "${listed[$name]}" "$work/log.txt" ||
        problems+=("$name is $(stat -c %s "$game/$name" 2>/dev/null || echo no) bytes of $(stat -c %s "$sample/translated/$name") and not listed")
    fi
  done
  # The output meant to be cut must have been cut, or the case tests nothing.
  cmp -s "$game/$cut" "$sample/translated/$cut" && problems+=("$cut came out whole: the disk was not full")
  # On the tmpfs the outputs before it had room.
  [ "$mode" != tmpfs ] || for name in "${outputs[@]:0:index}"; do
    cmp -s "$game/$name" "$sample/translated/$name" || problems+=("$name, written before $cut, is not whole")
  done

  if [ "$mode" = tmpfs ]; then
    # Wine may keep the folder open a moment after the program has ended.
    for _ in 1 2 3 4 5; do umount "$game" 2>/dev/null && break; sleep 1; done
    mountpoint -q "$game" && umount -l "$game"
  else
    rm -f "$game"/*
  fi

  if [ ${#problems[@]} -eq 0 ]; then
    echo "ok: $cut cut ($what): $cut_count output(s) not whole, all listed"
  else
    failed=1
    echo "FAILED: $cut cut ($what):"
    printf '  %s\n' "${problems[@]}"
    echo "  log:"
    sed 's/^/    /' "$work/log.txt"
  fi
done
[ "$failed" -eq 0 ] && rm -rf "$work"
exit "$failed"
