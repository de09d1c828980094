#!/usr/bin/env bash
# The guide's pictures of the Windows install, taken under Wine:
#   bash tools/guide/windows_shots.sh [WINDOWS_BUILD]   (default: build-windows)
# Runs the build's installer in a fresh Wine folder on a private Xvfb,
# pictures its first page (docs/images/windows_setup.png), installs, and
# pictures the installed client's login window (docs/images/windows_login.png).
# Build first with tools/windows/build.sh.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd -P)
build=$(cd "${1:-$root/build-windows}" && pwd -P)
installer=$(ls -t "$build"/merrowindstu-setup-*.exe 2>/dev/null | head -n1)
[ -n "$installer" ] || { echo "windows_shots: no installer in $build (tools/windows/build.sh)" >&2; exit 1; }
images="$root/docs/images"
work=$(mktemp -d /tmp/mw-windows-shots.XXXXXX)
# shellcheck disable=SC1091
. "$root/tools/windows/wine.sh"
wine_folder "$work/prefix"
# shellcheck disable=SC1091
. "$root/tools/xvfb.sh"
xvfb_start "$work"
cleanup() {
  wineserver -k 2>/dev/null || true
  kill "$XVFB_PID" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

wine_folder_start "$work/wineboot.log"
# Wine has no Malgun Gothic, the installer's Korean font: a Korean font of
# the machine (fonts-nanum) stands in for it, as Windows would draw it.
wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'Malgun Gothic' /t REG_SZ /d 'NanumGothic' /f \
  >/dev/null 2>&1

# window_of TITLE: the id of the first visible window of that name, waiting up to 60 s.
window_of() {
  local id _
  for _ in $(seq 1 120); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.5
  done
  echo "windows_shots: no window '$1' appeared" >&2
  return 1
}

wine "$installer" </dev/null >"$work/installer.log" 2>&1 &
first_installer=$!
setup=$(window_of "숙제프로그램 설치")
sleep 2
import -window "$setup" "$images/windows_setup.png"
# The first installer ends with the Wine folder's programs; the silent one installs.
wineserver -k 2>/dev/null || true
wait "$first_installer" || true
wine_folder_start "$work/wineboot-again.log"
wine "$installer" /S </dev/null >>"$work/installer.log" 2>&1

install=$WINE_INSTALL_FOLDER
# The example settings name no branch; the guide's picture shows the demo's.
cp "$root/tools/guide/windows_deployment.ini" "$install/deployment.ini"
(cd "$install" && wine merrowindstu.exe </dev/null >"$work/client.log" 2>&1 &)
window_of "숙제프로그램" >/dev/null
sleep 3
# The whole screen, cut to the windows on it (the screen around them is black).
import -window root "$work/screen.png"
convert "$work/screen.png" -trim +repage "$images/windows_login.png"
echo "windows_shots: $images/windows_setup.png $images/windows_login.png"
