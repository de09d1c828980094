#!/usr/bin/env bash
# Builds the Windows installer (a per-user setup program, 64-bit) from the
# Windows build's staging folder:
#   tools/windows/installer.sh STAGE_DIR VERSION OUT.exe
# STAGE_DIR holds everything the install folder gets: both programs, the
# run-time modules, Qt's DLLs and plugin folders, the MinGW run-time DLLs,
# translations/, and the example deployment.ini (which goes to the
# machine's settings folder, never into the install folder; see
# packaging/windows/installer.nsi). VERSION: one to four numbers joined by
# dots. makensis: Debian's nsis; the icon: rsvg-convert and icotool
# (tools/setup.sh installs them).
set -euo pipefail
if [ $# -ne 3 ]; then
  echo "usage: $0 STAGE_DIR VERSION OUT.exe" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/../.." && pwd)
stage=$(cd "$1" && pwd)
version=$2
out=$3
if ! [[ $version =~ ^[0-9]+(\.[0-9]+){0,3}$ ]]; then
  echo "installer: VERSION must be one to four numbers joined by dots, not '$version'" >&2
  exit 2
fi
for program in merrowindstu.exe update.exe; do
  [ -f "$stage/$program" ] || { echo "installer: $stage has no $program" >&2; exit 1; }
done
command -v makensis >/dev/null || { echo "installer: makensis is missing (run tools/setup.sh)" >&2; exit 1; }

# Four numbers for the installer's own version information.
IFS=. read -r -a parts <<<"$version"
while [ ${#parts[@]} -lt 4 ]; do parts+=(0); done
version4=$(IFS=.; echo "${parts[*]}")

mkdir -p "$(dirname "$out")"
out=$(cd "$(dirname "$out")" && pwd)/$(basename "$out")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$root/tools/windows/make_icon.sh" "$root/packaging/merrowindstu.svg" "$work/merrowindstu.ico"

# The program's files, by name: what the installer copies and what its
# uninstaller removes again (everything else in the install folder is the
# student's or the administrator's). A name that NSIS would read as more
# than a name is refused rather than quoted.
install_nsh=$work/install_files.nsh
uninstall_nsh=$work/uninstall_files.nsh
: >"$install_nsh"
: >"$uninstall_nsh"
check_name() {
  case $1 in
    *'"'* | *'$'* | *'`'* | *$'\n'* | *'\'* | *';'*)
      echo "installer: staging name not taken: $1" >&2
      exit 1
      ;;
  esac
}
# Top-level folders (Qt's plugins, translations) belong to the program whole:
# cleared before an install, so that an upgrade leaves no older plugin there.
while IFS= read -r -d '' dir; do
  name=${dir#"$stage"/}
  check_name "$name"
  printf 'RMDir /r "$INSTDIR\\%s"\n' "$name" >>"$install_nsh"
  printf 'RMDir /r "$INSTDIR\\%s"\n' "$name" >>"$uninstall_nsh"
done < <(find "$stage" -mindepth 1 -maxdepth 1 -type d -print0 | sort -z)
current=
while IFS= read -r -d '' file; do
  rel=${file#"$stage"/}
  check_name "$rel"
  [ "$rel" = deployment.ini ] && continue
  dir=$(dirname "$rel")
  target='$INSTDIR'
  [ "$dir" = . ] || target="\$INSTDIR\\${dir//\//\\}"
  if [ "$target" != "$current" ]; then
    printf 'SetOutPath "%s"\n' "$target" >>"$install_nsh"
    current=$target
  fi
  printf 'File "%s"\n' "$file" >>"$install_nsh"
  [ "$dir" = . ] && printf 'Delete "$INSTDIR\\%s"\n' "$rel" >>"$uninstall_nsh"
done < <(find "$stage" -type f -print0 | sort -z)

defines=(
  "-DMW_VERSION=$version" "-DMW_VERSION4=$version4" "-DMW_OUT=$out"
  "-DMW_ICON=$work/merrowindstu.ico"
  "-DMW_INSTALL_FILES=$install_nsh" "-DMW_UNINSTALL_FILES=$uninstall_nsh"
  "-DMW_SIZE_KB=$(du -sk --exclude=deployment.ini "$stage" | cut -f1)"
)
if [ -f "$stage/deployment.ini" ]; then
  defines+=("-DMW_EXAMPLE_SETTINGS=$stage/deployment.ini")
fi
makensis -V2 -INPUTCHARSET UTF8 -NOCD "${defines[@]}" "$root/packaging/windows/installer.nsi"
echo "installer: $out ($(stat -c %s "$out") bytes)"
