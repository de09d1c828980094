#!/usr/bin/env bash
# Makes a staging folder shaped like the Windows build's (the programs, run-time
# modules, Qt's plugin folders, the MinGW run-time DLLs, translations, the
# example deployment.ini) from small stand-in programs, for trying the
# installer before the real build's folder exists:
#   tests/windows/make_standin_stage.sh OUT_DIR
# The programs carry packaging/windows/merrowindstu.rc (icon, version).
set -euo pipefail
if [ $# -ne 1 ]; then
  echo "usage: $0 OUT_DIR" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
out=$1
cc=x86_64-w64-mingw32-gcc-posix
rc=x86_64-w64-mingw32-windres
command -v "$cc" >/dev/null || { echo "make_standin_stage: $cc is missing (run tools/setup.sh)" >&2; exit 1; }

rm -rf "$out"
mkdir -p "$out"/{platforms,styles,imageformats,multimedia,tls,translations}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$root/tools/windows/make_icon.sh" "$root/packaging/merrowindstu.svg" "$work/merrowindstu.ico"
for program in merrowindstu update; do
  flags=(-DMW_RC_VERSION=1,0,0,0 -DMW_RC_VERSION_TEXT=1.0)
  [ "$program" = update ] && flags+=(-DMW_RC_UPDATER)
  "$rc" -I "$work" "${flags[@]}" \
    -i "$root/packaging/windows/merrowindstu.rc" -o "$work/$program.res.o"
  "$cc" -municode -mwindows -O2 -s -o "$out/$program.exe" "$here/standin/standin.c" "$work/$program.res.o"
done
"$cc" -shared -O2 -s -o "$work/module.dll" "$here/standin/module.c"
for module in mw_browser.dll mw_recording.dll mw_tls.dll libssl-3-x64.dll libcrypto-3-x64.dll Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll libmariadb.dll libsodium-26.dll \
  platforms/qwindows.dll styles/qwindowsvistastyle.dll imageformats/qico.dll multimedia/windowsmediaplugin.dll \
  tls/qschannelbackend.dll; do
  cp "$work/module.dll" "$out/$module"
done
gcc_dir=$(dirname "$("$cc" -print-libgcc-file-name)")
cp "$gcc_dir/libgcc_s_seh-1.dll" "$gcc_dir/libstdc++-6.dll" /usr/x86_64-w64-mingw32/lib/libwinpthread-1.dll "$out/"
printf 'stand-in translation\n' >"$out/translations/qtbase_ko.qm"
cp "$root/packaging/deployment.ini" "$out/deployment.ini"
