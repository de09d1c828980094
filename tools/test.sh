#!/usr/bin/env bash
# Runs the whole test suite from a fresh Debian 12 machine: installs what is
# missing, builds into build/, starts the local academy (database, FTP, web,
# update service, audio) into build/academy-test and an X server, then runs
# ctest against them (after the checks of tools/check/, which need no
# server). The servers are stopped however the run ends; the exit code is
# ctest's, and the last line says "N passed, N failed".
set -euo pipefail
trap 'echo "test: failed: $BASH_COMMAND (line $LINENO)" >&2' ERR
cd "$(dirname "$0")/.."
root=$PWD
# The servers' programs are in /usr/sbin on Debian, off a user's PATH; the
# tests start some of them too.
case ":$PATH:" in *:/usr/sbin:*) ;; *) export PATH="$PATH:/usr/sbin:/sbin" ;; esac

bash tools/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)"

# The checks that need no server, before any test: the core has no widgets,
# every source compiles as on Windows, every file is in the written format
# (MW_FORMAT_CHECK=warn reports drift without failing). Each says in one
# line what is wrong; all three run, then a failure ends the run.
checks=ok
bash tools/check/layers.sh build || checks=failed
bash tools/check/windows.sh build || checks=failed
bash tools/check/format.sh || checks=failed
if [ "$checks" != ok ]; then
  echo "test: a check of tools/check/ failed (see above); no test was run" >&2
  exit 1
fi

state="$root/build/academy-test"
bash tools/academy/stop.sh "$state"
rm -rf "$state"

cleanup() {
  bash "$root/tools/academy/stop.sh" "$state" || true
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

bash tools/academy/start.sh "$state"

# An X server for the tests that need a real display (the web viewer). It
# picks a free display number itself; its pid file makes stop.sh end it.
. tools/xvfb.sh
xvfb_start "$state" || { echo "test: no X server for the tests" >&2; exit 1; }

. "$state/env"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
if [ "$(id -u)" -eq 0 ]; then
  # Chromium refuses its sandbox as root.
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi

# ctest's own summary ("97% tests passed, 2 tests failed out of 57") is
# turned into the closing line.
if ctest --test-dir build --output-on-failure -j4 --timeout 600 2>&1 | tee "$state/ctest.log"; then
  rc=0
else
  rc=${PIPESTATUS[0]}
fi
summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$state/ctest.log" | tail -n 1 || true)
if [[ "$summary" =~ ([0-9]+)\ tests?\ failed\ out\ of\ ([0-9]+) ]]; then
  failed=${BASH_REMATCH[1]}
  passed=$((BASH_REMATCH[2] - failed))
else
  echo "test: ctest ran no tests (status $rc)" >&2
  passed=0
  failed=0
  [ "$rc" -ne 0 ] || rc=1
fi
trap - ERR
cleanup
trap - EXIT
# The Debian package, built, checked and started as a new user; counted as one test.
if bash tools/package/test.sh build; then passed=$((passed + 1)); else failed=$((failed + 1)); rc=1; fi
echo "$passed passed, $failed failed"
exit "$rc"
