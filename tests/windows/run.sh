#!/usr/bin/env bash
# The Windows build under Wine, against a local academy of its own:
#   tests/windows/run.sh LINUX_BUILD WINDOWS_BUILD
# LINUX_BUILD holds mw-sign (the release's signing tool); WINDOWS_BUILD is
# tools/windows/build.sh's folder (its installer, and with MW_WINDOWS_TESTS=1
# the tests built for Windows). The programs' windows are real ones, on an
# X server of the run's own (Xvfb). Each of these counts as one test:
#   installer   tests/windows/installer_test.sh on the real installer
#   login       installed silently into a fresh Wine folder with the
#               academy's settings (/SETTINGS=, /UPDATEDOMAIN=), the
#               installed client starts and logs in
#   day         tests/windows/day_wine.sh drives the installed client through a
#               day (record, save, homework, material, message)
#   day over TLS  the same against servers that take only TLS
#   update      a newer release published on the update service: the
#               installed client hands over to the installed updater, which
#               replaces the program in place, and the new program starts
#   unit tests  the project's tests built for Windows, under Wine (ctest)
# The last line says "windows: N passed, N failed"; the status is 0 only
# when all passed.
set -uo pipefail
if [ $# -ne 2 ]; then
  echo "usage: $0 LINUX_BUILD WINDOWS_BUILD" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd -P)
root=$(cd "$here/../.." && pwd -P)
linux_build=$(cd "$1" && pwd -P)
windows_build=$(cd "$2" && pwd -P)
installer=$(ls -t "$windows_build"/merrowindstu-setup-*.exe 2>/dev/null | head -n1)
[ -n "$installer" ] || { echo "windows: no installer in $windows_build (tools/windows/build.sh)" >&2; exit 1; }

# The X server is the run's own (below), never the caller's.
unset DISPLAY
work="$windows_build/wine-test"
state="$work/academy"
rm -rf "$work"
mkdir -p "$work"
# shellcheck disable=SC1091
. "$root/tools/windows/wine.sh"
wine_folder "$work/prefix"

passed=0
failed=0
result() { # NAME STATUS
  if [ "$2" -eq 0 ]; then
    passed=$((passed + 1))
    echo "windows test: $1: passed"
  else
    failed=$((failed + 1))
    echo "windows test: $1: FAILED"
  fi
}
finish() {
  wineserver -k 2>/dev/null || true
  [ -z "${XVFB_PID:-}" ] || kill "$XVFB_PID" 2>/dev/null || true
  bash "$root/tools/academy/stop.sh" "$state" >/dev/null 2>&1 || true
  echo "windows: $passed passed, $failed failed"
  [ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
  exit $?
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM


# The academy of these tests; its servers listen on loopback, where Wine's
# programs reach them over TCP as a Windows PC reaches its academy's.
if ! bash "$root/tools/academy/start.sh" "$state" >"$work/academy.log" 2>&1; then
  tail -20 "$work/academy.log" >&2
  echo "windows: the academy did not start" >&2
  failed=$((failed + 1))
  exit 1
fi
# shellcheck disable=SC1091
. "$state/env"

# The X server, started after the academy: a PulseAudio started with a
# DISPLAY claims that display's D-Bus name, and the day's academy (below)
# would then find it taken.
# shellcheck disable=SC1091
. "$root/tools/xvfb.sh"
xvfb_start "$work" || exit 1

bash "$here/installer_test.sh" "$installer"
result installer $?

# A Wine folder started once, and kept running.
wine_folder_start "$work/wineboot.log"
install=$WINE_INSTALL_FOLDER

# login: the administrator's silent install with the academy's settings;
# the academy's own install files (level pictures, version) beside them.
login_test() {
  local settings
  settings=$(winepath -w "$XDG_DATA_HOME/merrowindstu/deployment.ini")
  wine "$installer" /S "/SETTINGS=$settings" /UPDATEDOMAIN=127.0.0.1 </dev/null >"$work/install.log" 2>&1 ||
    { echo "login: the installer failed ($?)"; return 1; }
  [ -f "$install/merrowindstu.exe" ] || { echo "login: nothing installed in $install"; return 1; }
  cp "$XDG_DATA_HOME"/merrowindstu/level_*.bmp "$XDG_DATA_HOME/merrowindstu/merrowindstu.ver" "$install/"
  (cd "$install" && MW_EXIT_WHEN_SHOWN=1 MW_LOGIN_WHEN_SHOWN=1:student1:demo1234 \
    timeout 120 wine merrowindstu.exe </dev/null 2>&1 | tr -d '\r' >"$work/login.out")
  sed 's/^/  | /' "$work/login.out"
  grep -qx "academy: 강남점" "$work/login.out" && grep -qx "logged in" "$work/login.out"
}
login_test
result login $?

# day: the student's day, driven from outside through the X server.
# Its client runs on the driver's own X server: this Wine folder's programs
# (on ours) end first.
wineserver -k 2>/dev/null || true
env -u DISPLAY bash "$here/day_wine.sh" "$root" "$install" "$linux_build/tests/windows/mw_layout" "$work/day"
result day $?
wineserver -k 2>/dev/null || true
# The same day against servers that take nothing but TLS, the settings
# requiring it: the Windows build's TLS (OpenSSL for FTP, Connector/C's
# Schannel for the database) with the academy's authority.
env -u DISPLAY ACADEMY_TLS=required bash "$here/day_wine.sh" "$root" "$install" \
  "$linux_build/tests/windows/mw_layout" "$work/day_tls"
result "day over TLS" $?
wineserver -k 2>/dev/null || true
# The day's academy has gone with its settings, which it put in the install
# folder: the machine's (this academy's) are read again.
rm -f "$install/deployment.ini" "$install/update_domain"

# running NAME.exe: whether a program of that name runs in this Wine folder
# (another one's are not ours).
running() {
  local pid
  for pid in $(pgrep -f "\\\\$1( |\$)"); do
    tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" && return 0
  done
  return 1
}

# update: a newer release (built beside the Windows build) published on the
# academy's update service.
update_test() {
  local next="$windows_build/next" version
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$windows_build/CMakeCache.txt" | head -n1)
  local newer="$version.1"
  MW_VERSION=$newer bash "$root/tools/windows/build.sh" "$next" >"$work/next-build.log" 2>&1 ||
    { tail -20 "$work/next-build.log"; echo "update: the newer build failed"; return 1; }
  MW_SIGN_BUILD_DIR="$linux_build" bash "$root/tools/release/publish.sh" "$next" "$state" "$newer" ||
    { echo "update: publishing failed"; return 1; }
  # What the service sends: the stripped release and the signature's
  # trailer after it; what the updater puts in place is the release itself.
  local served="$ACADEMY_UPDATE_ROOT/merrowindstu/merrowindstu.exe"
  is_release() {
    local n m
    n=$(stat -c %s "$install/merrowindstu.exe") m=$(stat -c %s "$served")
    [ "$m" -gt "$n" ] && [ $((m - n)) -le 1024 ] && cmp -s -n "$n" "$install/merrowindstu.exe" "$served"
  }
  (cd "$install" && wine merrowindstu.exe </dev/null >"$work/update.out" 2>&1 &)
  # The new program is in place once the updater has gone and the
  # version file names the release; the new program is then running.
  local i
  for i in $(seq 1 180); do
    if is_release && ! running update.exe && running merrowindstu.exe; then
      break
    fi
    sleep 1
  done
  sleep 5 # a new program that does not come up is rolled back: still new after 5 s?
  local ok=0
  is_release || { echo "update: the program in place is not the release"; ok=1; }
  [ "$(cat "$install/merrowindstu.ver" 2>/dev/null)" = "$newer" ] ||
    { echo "update: merrowindstu.ver says '$(cat "$install/merrowindstu.ver" 2>/dev/null)', not $newer"; ok=1; }
  running merrowindstu.exe || { echo "update: the new program is not running"; ok=1; }
  [ "$ok" -eq 0 ] || import -window root "$work/update.png" 2>/dev/null || true
  wineserver -k 2>/dev/null || true
  return "$ok"
}
update_test
result update $?

# unit tests: the project's own tests built for Windows, when built.
# Each one counts.
if [ -f "$windows_build/wine-run.sh" ]; then
  wineserver -k 2>/dev/null || true
  bash "$here/wine_tests.sh" "$linux_build" "$windows_build" "$state" | tee "$work/unit-tests.log"
  summary=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$work/unit-tests.log" | tail -n 1)
  if [[ "$summary" =~ ([0-9]+)\ tests?\ failed\ out\ of\ ([0-9]+) ]]; then
    failed=$((failed + BASH_REMATCH[1]))
    passed=$((passed + BASH_REMATCH[2] - BASH_REMATCH[1]))
  else
    result "unit tests" 1
  fi
fi
