#!/usr/bin/env bash
# Runs the Windows build's tests under Wine against a local academy that is
# already running on the Linux side (tools/academy/start.sh STATE_DIR, as
# tools/test.sh starts it); the tests reach its servers over TCP on
# 127.0.0.1.
#   bash tests/windows/wine_tests.sh BUILD_LINUX BUILD_WINDOWS STATE_DIR
# BUILD_WINDOWS is a cross build with its tests (tools/windows/build.sh with
# MW_WINDOWS_TESTS=1); BUILD_LINUX is the Linux build beside it (kept for
# the tools of the Linux side the tests may name). ctest starts each test
# executable through BUILD_WINDOWS/wine-run.sh. The exit code is ctest's;
# the last line is ctest's summary ("100% tests passed, 0 tests failed out
# of 19"). MW_WINE_JOBS sets ctest's parallel jobs (default 4).
set -euo pipefail
usage="usage: wine_tests.sh BUILD_LINUX BUILD_WINDOWS STATE_DIR"
linux_build=$(cd "${1:?$usage}" && pwd -P)
windows_build=$(cd "${2:?$usage}" && pwd -P)
state=$(cd "${3:?$usage}" && pwd -P)
[ -f "$windows_build/wine-run.sh" ] ||
  { echo "wine tests: $windows_build is no cross build with its tests (no wine-run.sh)" >&2; exit 1; }
[ -f "$state/env" ] || { echo "wine tests: no academy running in $state (no env file)" >&2; exit 1; }
command -v wine >/dev/null || { echo "wine tests: wine is missing (bash tools/setup.sh installs it)" >&2; exit 1; }
export MW_LINUX_BUILD="$linux_build"

# shellcheck disable=SC1091 # written by tools/academy/start.sh
. "$state/env"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
# The Wine prefix is made once per build folder (wine-run.sh), before the
# tests start in parallel.
sh "$windows_build/wine-run.sh" cmd /c exit 0 >/dev/null 2>&1 || true

log="$state/wine-ctest.log"
started=$(date +%s)
rc=0
ctest --test-dir "$windows_build" --output-on-failure -j"${MW_WINE_JOBS:-4}" --timeout 600 >"$log" 2>&1 || rc=$?
# Wine's server for the prefix ends a moment after the last program.
WINEPREFIX="${MW_WINEPREFIX:-$windows_build/wine}" wineserver -k 2>/dev/null || true
grep -E '^The following tests FAILED|^[[:space:]]+[0-9]+ - ' "$log" || true
echo "wine tests: $(($(date +%s) - started)) s, log in $log"
summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1 || true)
if [ -z "$summary" ]; then
  tail -20 "$log" >&2
  echo "wine tests: ctest ran no tests (status $rc)" >&2
  [ "$rc" -ne 0 ] || rc=1
  exit "$rc"
fi
echo "$summary"
exit "$rc"
