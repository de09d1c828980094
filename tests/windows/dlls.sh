#!/bin/sh
# What ldd tells of a Linux program, for a Windows one: every DLL that the
# loader brings in for FILE, directly or through another DLL, one line each
# ("name => path", "name => not found"). DLLs are looked for beside FILE and
# in the folders of MW_DLL_PATH (separated by ":"); a DLL of the system
# (kernel32.dll, ...) found in none of them is listed as "name => system".
# Usage: dlls.sh FILE
set -eu
file=${1:?usage: dlls.sh FILE}
objdump=x86_64-w64-mingw32-objdump
[ -f "$file" ] || { echo "dlls: no file $file" >&2; exit 1; }
folders="$(dirname "$file"):${MW_DLL_PATH:-}"

imports() {
  "$objdump" -p "$1" | sed -n 's/^[[:space:]]*DLL Name: //p'
}

find_dll() {
  old_ifs=$IFS
  IFS=:
  for folder in $folders; do
    [ -n "$folder" ] || continue
    found=$(find "$folder" -maxdepth 1 -iname "$1" -print -quit 2>/dev/null)
    if [ -n "$found" ]; then
      IFS=$old_ifs
      echo "$found"
      return 0
    fi
  done
  IFS=$old_ifs
  return 1
}

seen=" "
queue=$(imports "$file")
while [ -n "$queue" ]; do
  next=
  for dll in $queue; do
    key=$(echo "$dll" | tr '[:upper:]' '[:lower:]')
    case "$seen" in *" $key "*) continue ;; esac
    seen="$seen$key "
    if path=$(find_dll "$dll"); then
      echo "$dll => $path"
      next="$next $(imports "$path")"
    else
      echo "$dll => system"
    fi
  done
  queue=$next
done
