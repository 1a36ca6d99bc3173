#!/usr/bin/env bash
# Fails unless every DLL that a Windows program imports is one of the system DLLs the project
# allows, so a program never needs a runtime DLL shipped beside it.
#   check-imports.sh program.exe
set -euo pipefail

allowed="KERNEL32 USER32 GDI32 COMCTL32 OLE32 SHELL32 MSVCRT ADVAPI32"

if [ $# -ne 1 ] || [ ! -f "$1" ]; then
  echo "usage: check-imports.sh program.exe" >&2
  exit 2
fi
objdump=${OBJDUMP:-i686-w64-mingw32-objdump}
dump=$("$objdump" -p "$1") || { echo "check-imports.sh: $objdump cannot read $1" >&2; exit 2; }
dlls=$(printf '%s\n' "$dump" | sed -n 's/^[[:space:]]*DLL Name:[[:space:]]*//p' | tr -d '\r')
if [ -z "$dlls" ]; then
  echo "check-imports.sh: no import table found in $1" >&2
  exit 1
fi

bad=0
while IFS= read -r dll; do
  base=$(printf '%s' "$dll" | tr '[:lower:]' '[:upper:]')
  base=${base%.DLL}
  case " $allowed " in
    *" $base "*) echo "ok       $dll" ;;
    *) echo "FORBIDDEN $dll"; bad=1 ;;
  esac
done <<<"$dlls"
[ "$bad" -eq 0 ] || echo "check-imports.sh: $1 imports DLLs outside the allowed set" >&2
exit "$bad"
