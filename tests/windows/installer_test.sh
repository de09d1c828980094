#!/usr/bin/env bash
# The Windows installer under Wine, in a fresh Wine folder of its own:
#   tests/windows/installer_test.sh INSTALLER.exe
# Silent installs (/S) into the user's programs folder with the Start-menu
# entry and the app-list entry; the administrator's settings (/SETTINGS=,
# /UPDATEDOMAIN=, files beside the installer) in the machine's settings
# folder, and in the install folder when that one cannot be written; bad
# options and a running program stop it; the silent uninstaller removes the
# program's files and keeps the student's data and the settings.
# Prints each check; exits 0 when all pass, 1 at the first that fails.
# Needs wine (wine64) and x86_64-w64-mingw32-gcc-posix (for the program that
# holds the running program's claim).
set -euo pipefail
if [ $# -ne 1 ] || [ ! -f "$1" ]; then
  echo "usage: $0 INSTALLER.exe" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
installer=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
for tool in wine wineserver winepath x86_64-w64-mingw32-gcc-posix; do
  command -v "$tool" >/dev/null || { echo "installer_test: $tool is missing (run tools/setup.sh)" >&2; exit 1; }
done

work=$(mktemp -d /tmp/mw-installer-test.XXXXXX)
# shellcheck disable=SC1091
. "$here/../../tools/windows/wine.sh"
wine_folder "$work/prefix"
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
check() { # DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then
    echo "ok   $what"
  else
    echo "FAIL $what"
    failures=$((failures + 1))
    exit 1
  fi
}
# wine's status is the Windows program's exit code.
run_status() { # EXPECTED PROGRAM ARGS...
  local expected=$1 status=0
  shift
  wine "$@" </dev/null >>"$work/wine.log" 2>&1 || status=$?
  [ "$status" -eq "$expected" ] || { echo "     exit code $status, expected $expected" >&2; return 1; }
}
contains() { grep -qF -- "$2" "$1"; }
# A shortcut holds its paths in 8-bit and in UTF-16 text.
# A string of it that ends in TEXT (a length byte may come before it).
lnk_has() { # LINK TEXT
  { strings -a "$1"; strings -a -el "$1"; } | TEXT=$2 awk '
    { t = ENVIRON["TEXT"]; n = length($0) - length(t)
      if (n >= 0 && n <= 1 && substr($0, n + 1) == t) found = 1 }
    END { exit !found }'
}
absent() { [ ! -e "$1" ]; }
same() { cmp -s "$1" "$2"; }
holds() { [ "$(cat "$1")" = "$2" ]; }
# The install log is UTF-16.
logged() { iconv -f UTF-16 -t UTF-8 "$1" | grep -qF -- "$2"; }
# Wine writes registry text in user.reg, non-ASCII as \xNNNN.
uninstall_key() { grep -qF '[Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\merrowindstu]' "$WINEPREFIX/user.reg"; }
registry_has() { # NAME VALUE (as user.reg writes them)
  awk '/^\[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\merrowindstu\]/{on=1;next} /^\[/{on=0} on' \
    "$WINEPREFIX/user.reg" | grep -qF -- "\"$1\"=$2"
}

echo "Wine folder: $WINEPREFIX"
wineboot -i >"$work/wine.log" 2>&1
wineserver -w

c=$WINEPREFIX/drive_c
user=$(id -un)
inst=$WINE_INSTALL_FOLDER
machine=$c/ProgramData/merrowindstu
menu=$c/users/$user/AppData/Roaming/Microsoft/Windows/Start\ Menu/Programs
link=$menu/숙제프로그램.lnk
program_files=(merrowindstu.exe update.exe uninstall.exe merrowindstu.ico platforms/qwindows.dll translations/qtbase_ko.qm)

# 1. A silent install on a fresh machine.
start=$(date +%s%N)
check "silent install (/S) exits 0" run_status 0 "$installer" /S
elapsed_ms=$((($(date +%s%N) - start) / 1000000))
for f in "${program_files[@]}"; do
  check "installed: $f in %LOCALAPPDATA%\\Programs\\merrowindstu" test -f "$inst/$f"
done
check "no deployment.ini in the install folder (the machine's one is read)" absent "$inst/deployment.ini"
check "example deployment.ini in %ProgramData%\\merrowindstu" contains "$machine/deployment.ini" "[profileA]"
check "Start-menu entry 숙제프로그램.lnk (per user)" test -f "$link"
winst='C:\users\'$user'\AppData\Local\Programs\merrowindstu'
check "the entry starts $winst\\merrowindstu.exe" lnk_has "$link" "$winst\\merrowindstu.exe"
check "  in the install folder" lnk_has "$link" "$winst"
check "  with the program's icon" lnk_has "$link" "$winst\\merrowindstu.ico"
wineserver -w # the registry reaches user.reg as the Wine server ends
check "app list: uninstall key under HKCU" uninstall_key
check "app list: DisplayName 숙제프로그램" registry_has DisplayName '"\xc219\xc81c\xd504\xb85c\xadf8\xb7a8"'
check "app list: QuietUninstallString runs uninstall.exe /S" \
  registry_has QuietUninstallString "\"\\\"C:\\\\users\\\\$user\\\\AppData\\\\Local\\\\Programs\\\\merrowindstu\\\\uninstall.exe\\\" /S\""
check "install.log names the example's place" logged "$inst/install.log" 'C:\ProgramData\merrowindstu'

# 2. An administrator's settings on the command line (a path with a space),
# over the installation that is there.
mkdir -p "$work/admin files"
printf '[profileA]\ndb_host=db.admin.example\n' >"$work/admin files/deployment.ini"
admin_ini=$(winepath -w "$work/admin files/deployment.ini")
# A plugin an older version left: the program's folders are replaced whole.
printf 'x' >"$inst/platforms/qold.dll"
check "/SETTINGS=... /UPDATEDOMAIN=... exits 0" \
  run_status 0 "$installer" /S "/SETTINGS=$admin_ini" /UPDATEDOMAIN=update.academy.example
check "/SETTINGS file placed in %ProgramData%\\merrowindstu" same "$machine/deployment.ini" "$work/admin files/deployment.ini"
check "/UPDATEDOMAIN written as update_domain (the host, no line break)" \
  holds "$machine/update_domain" update.academy.example
check "  and nothing of it in the install folder" absent "$inst/update_domain"
check "an older version's plugin is gone, the new one there" \
  bash -c '[ ! -e "$1/platforms/qold.dll" ] && [ -f "$1/platforms/qwindows.dll" ]' _ "$inst"

# 3. Bad options stop the installer (status 2) before it changes anything.
cp "$machine/deployment.ini" "$work/before.ini"
check "/SETTINGS= naming no file: status 2" run_status 2 "$installer" /S '/SETTINGS=C:\no\such\deployment.ini'
check "/SETTINGS= naming a folder: status 2" run_status 2 "$installer" /S '/SETTINGS=C:\windows'
for host in '' 'bad host' 'a;b' 'x/y' "$(printf 'h%.0s' $(seq 254))"; do
  check "/UPDATEDOMAIN='${host:0:20}' refused: status 2" run_status 2 "$installer" /S "/UPDATEDOMAIN=$host"
done
check "  the machine's settings unchanged" same "$machine/deployment.ini" "$work/before.ini"
check "  update_domain unchanged" holds "$machine/update_domain" update.academy.example

# 4. Settings beside the installer, and a machine's settings folder that
# cannot be written (here a file stands in its place): the install folder
# takes them, and the log says so.
mv "$machine" "$work/machine.saved"
printf 'not a folder\n' >"$machine"
mkdir -p "$work/share"
cp "$installer" "$work/share/mw-installer.exe"
printf '[profileB]\ndb_host=db.beside.example\n' >"$work/share/deployment.ini"
printf 'update.beside.example' >"$work/share/update_domain"
check "install with deployment.ini and update_domain beside it exits 0" \
  run_status 0 "$work/share/mw-installer.exe" /S
check "  deployment.ini in the install folder instead" same "$inst/deployment.ini" "$work/share/deployment.ini"
check "  update_domain in the install folder instead" same "$inst/update_domain" "$work/share/update_domain"
check "  install.log says %ProgramData% could not be written" \
  logged "$inst/install.log" "C:\\ProgramData\\merrowindstu 에 쓸 수 없어 deployment.ini 을(를) 설치 폴더"
rm -f "$machine"
mv "$work/machine.saved" "$machine"

# 5. A running program (its claim, held by a program of that name) or a
# running updater (update.lock held open) stops the installer and the
# uninstaller; nothing is removed. A lock file nobody holds stops neither
# (part 6).
mkdir -p "$work/hold"
x86_64-w64-mingw32-gcc-posix -municode -mwindows -O2 -o "$work/hold/merrowindstu.exe" "$here/standin/standin.c"
cp "$work/hold/merrowindstu.exe" "$work/hold/update.exe"
holders=(
  "merrowindstu.exe runs|$work/hold/merrowindstu.exe --hold 20"
  "the updater holds update.lock|$work/hold/update.exe --lock $(winepath -w "$inst")\update.lock 20"
)
for row in "${holders[@]}"; do
  what=${row%%|*}
  read -r -a holder_command <<<"${row#*|}"
  wine "${holder_command[@]}" </dev/null >>"$work/wine.log" 2>&1 &
  holder=$!
  for _ in $(seq 1 50); do # until it holds
    { [ "${holder_command[1]}" = --lock ] && [ ! -e "$inst/update.lock" ]; } || break
    sleep 0.1
  done
  sleep 1
  check "install while $what: status 2" run_status 2 "$installer" /S
  check "uninstall while $what: status 2" run_status 2 "$inst/uninstall.exe" /S "_?=$(winepath -w "$inst")"
  check "  the program is still installed" test -f "$inst/merrowindstu.exe"
  kill "$holder" 2>/dev/null || true
  wait "$holder" 2>/dev/null || true
  wineserver -k 2>/dev/null || true
  wineserver -w
done
rm -f "$inst/update.lock"

# 6. The silent uninstaller, with the student's data and the settings there.
data_files=(conf academy deployment.ini update_domain level_3.bmp)
for f in "${data_files[@]}"; do printf 'data %s' "$f" >"$inst/$f"; done
mkdir -p "$c/drelfile"
printf 'RIFF' >"$c/drelfile/20270102_0900.wav"
left_by_updater=(merrowindstu.ver merrowindstu_old.exe merrowindstu_tmp_k3x9.exe update.lock update.start.abc)
for f in "${left_by_updater[@]}"; do printf 'x' >"$inst/$f"; done
check "silent uninstall (uninstall.exe /S) exits 0" run_status 0 "$inst/uninstall.exe" /S
wineserver -w # it goes on as a copy of itself from the temporary folder
left=$(cd "$inst" && find . -mindepth 1 -printf '%P\n' | sort | tr '\n' ' ')
check "only the data is left in the install folder: $left" \
  test "$left" = "$(printf '%s\n' "${data_files[@]}" | sort | tr '\n' ' ')"
for f in "${data_files[@]}"; do
  check "kept: $f" holds "$inst/$f" "data $f"
done
check "kept: c:\\drelfile's recording" test -f "$c/drelfile/20270102_0900.wav"
check "kept: %ProgramData%\\merrowindstu\\deployment.ini" same "$machine/deployment.ini" "$work/admin files/deployment.ini"
check "Start-menu entry removed" absent "$link"
check "app-list entry removed" bash -c '! grep -qF "Uninstall\\\\merrowindstu]" "$1"' _ "$WINEPREFIX/user.reg"

# 7. Without data, nothing of the install folder is left.
check "install again exits 0" run_status 0 "$installer" /S
for f in "${data_files[@]}"; do rm -f "$inst/$f"; done
check "uninstall again exits 0" run_status 0 "$inst/uninstall.exe" /S
wineserver -w
check "install folder gone when it held no data" absent "$inst"

# 8. The installer's own pages, on a private X server: the window is the
# Korean one, and its install button installs.
if command -v Xvfb >/dev/null && command -v xdotool >/dev/null; then
  # shellcheck source=../../tools/xvfb.sh
  source "$here/../../tools/xvfb.sh"
  xvfb_start "$work"
  wine "$installer" </dev/null >>"$work/wine.log" 2>&1 &
  window=
  for _ in $(seq 1 300); do
    window=$(xdotool search --name '^숙제프로그램 설치$' 2>/dev/null | head -n1) && [ -n "$window" ] && break
    sleep 0.1
  done
  check "the installer's window is titled 숙제프로그램 설치" test -n "$window"
  xdotool windowfocus "$window" key Return # 설치, the welcome page's button
  for _ in $(seq 1 600); do
    [ -f "$inst/install.log" ] && logged "$inst/install.log" "완료" && break
    sleep 0.1
  done
  check "its install button installs" bash -c '[ -f "$1/merrowindstu.exe" ] && [ -f "$1/uninstall.exe" ]' _ "$inst"
  wineserver -k 2>/dev/null || true # the finish page: not started from here
  kill "$XVFB_PID" 2>/dev/null || true
else
  echo "skip the installer's pages (no Xvfb or xdotool)"
fi

echo "silent install on a fresh Wine folder: ${elapsed_ms} ms"
echo "installer size: $(stat -c %s "$installer") bytes"
echo "all checks passed"
