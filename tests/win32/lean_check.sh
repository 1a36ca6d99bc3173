#!/bin/sh
# The shipped programs are lean: none carries debug sections, and the installer without its
# payload stays within a byte budget.
#   lean_check.sh INSTALLER PAYLOAD LIMIT [OTHER PROGRAM...]      (OBJDUMP names the objdump)
installer=$1 payload=$2 limit=$3
shift 3
status=0
for program in "$installer" "$@"; do
  sections=$("${OBJDUMP:-objdump}" -h "$program") || { echo "cannot read $program"; exit 1; }
  debug=$(echo "$sections" | awk '$2 ~ /^\.debug/ { print $2 }' | tr '\n' ' ')
  if [ -n "$debug" ]; then
    echo "FAIL $program carries debug sections: $debug"
    status=1
  fi
done
size=$(stat -c %s "$installer") && bytes=$(stat -c %s "$payload") || exit 1
echo "installer $size bytes, payload $bytes bytes: $((size - bytes)) bytes of program (at most $limit)"
[ $((size - bytes)) -le "$limit" ] || { echo "FAIL the installer is too large"; status=1; }
exit $status
