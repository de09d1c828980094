#!/usr/bin/env bash
# Runs the whole test suite from a fresh Debian 12 machine: installs what is
# missing, builds into build/, starts the local academy (database, FTP, web,
# update service, audio) into build/academy-test and an X server, then runs
# ctest against them (after the checks of tools/check/, which need no
# server). The servers are stopped however the run ends; the exit code is
# ctest's, and the last line says "N passed, N failed" (", 1 skipped" when
# the package's start could not be tried). Ctrl-C (or a TERM) stops the run
# where it is: the step under way is ended with all it started, the servers
# are stopped, nothing further runs, the last line says "test: interrupted"
# and the exit code is 130 (143).
set -euo pipefail
interrupted=
trap '[ -n "$interrupted" ] || echo "test: failed: $BASH_COMMAND (line $LINENO)" >&2' ERR
cd "$(dirname "$0")/.."
root=$PWD
state="$root/build/academy-test"
# The servers' programs are in /usr/sbin on Debian, off a user's PATH; the
# tests start some of them too.
case ":$PATH:" in *:/usr/sbin:*) ;; *) export PATH="$PATH:/usr/sbin:/sbin" ;; esac

# The steps that run long (the tests, the package's test) each run in a
# session of their own, and the script waits for them with `wait`, which a
# trapped signal interrupts at once. In the foreground, a step that outlives
# Ctrl-C (ctest marks the tests it interrupted as failed and goes on with
# the next ones) lets the script go on as if nothing had happened: bash runs
# no trap for a signal that its child survived.
step=
step_sid=
academy_started=

# The pids of every process below $1 while they are still linked to it (a
# test's server in a session of its own too).
descendants() {
  local children c
  children=$(ps -o pid= --ppid "$1" 2>/dev/null || true)
  for c in $children; do
    echo "$c"
    descendants "$c"
  done
}

# Ends the step under way: its session and everything it started, TERM
# first and KILL after 10 s.
end_step() {
  [ -n "$step" ] || return 0
  local pids p
  pids=$(descendants "$step")
  [ -z "$step_sid" ] || kill -TERM -- "-$step_sid" 2>/dev/null || true
  for p in $step $pids; do kill -TERM "$p" 2>/dev/null || true; done
  for _ in $(seq 1 100); do
    local alive=
    for p in $step $pids; do kill -0 "$p" 2>/dev/null && alive=1 && break; done
    [ -n "$alive" ] || break
    sleep 0.1
  done
  [ -z "$step_sid" ] || kill -KILL -- "-$step_sid" 2>/dev/null || true
  for p in $step $pids; do kill -KILL "$p" 2>/dev/null || true; done
  wait "$step" 2>/dev/null || true
  step=
  step_sid=
}

# run_step LOG COMMAND...: runs COMMAND in a session of its own, its output
# shown and, when LOG is not empty, kept in LOG; returns its status, or 200
# when the run was interrupted meanwhile (the step has then been ended).
run_step() {
  local log=$1 sidfile rc=0
  shift
  sidfile=$(mktemp "${TMPDIR:-/tmp}/mw-test-step.XXXXXX")
  setsid -w bash -c 'echo $$ >"$1"; log=$2; shift 2
    if [ -z "$log" ]; then exec "$@"; fi
    set -o pipefail; "$@" 2>&1 | tee "$log"' _ "$sidfile" "$log" "$@" &
  step=$!
  for _ in $(seq 1 100); do
    [ -s "$sidfile" ] && break
    sleep 0.02
  done
  step_sid=$(cat "$sidfile" 2>/dev/null || true)
  rm -f "$sidfile"
  wait "$step" || rc=$?
  # A signal ends the wait while the step still runs.
  while [ -z "$interrupted" ] && kill -0 "$step" 2>/dev/null; do
    rc=0
    wait "$step" || rc=$?
  done
  if [ -n "$interrupted" ]; then
    end_step
    return 200
  fi
  step=
  step_sid=
  return "$rc"
}

cleanup() {
  end_step
  if [ -n "$academy_started" ]; then
    bash "$root/tools/academy/stop.sh" "$state" || true
    academy_started=
  fi
}

finish() {
  local rc=$?
  trap - ERR
  cleanup
  if [ -n "$interrupted" ]; then
    echo "test: stopped by $([ "$interrupted" = 130 ] && echo Ctrl-C || echo TERM): the step under way was" \
      "ended, the servers are stopped, nothing further was run" >&2
    echo "test: interrupted"
    exit "$interrupted"
  fi
  exit "$rc"
}
trap finish EXIT
# Noted here; the script ends at the next check (a step in the foreground
# that dies of the signal ends it too, through the EXIT trap).
trap 'interrupted=130' INT
trap 'interrupted=143' TERM
stop_if_interrupted() {
  [ -z "$interrupted" ] || exit "$interrupted"
}

# In the foreground: sudo may ask for a password on the terminal.
bash tools/setup.sh
stop_if_interrupted
run_step "" cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo || { stop_if_interrupted; echo "test: cmake failed" >&2; exit 1; }
run_step "" cmake --build build -j"$(nproc)" || { stop_if_interrupted; echo "test: the build failed" >&2; exit 1; }

# The checks that need no server, before any test: the core has no widgets,
# every source compiles as on Windows, every file is in the written format
# (MW_FORMAT_CHECK=warn reports drift without failing). Each says in one
# line what is wrong; all three run, then a failure ends the run.
checks=ok
for check in "layers.sh build" "windows.sh build" "format.sh"; do
  # shellcheck disable=SC2086 # the check's name and its argument
  run_step "" bash tools/check/$check || checks=failed
  stop_if_interrupted
done
if [ "$checks" != ok ]; then
  echo "test: a check of tools/check/ failed (see above); no test was run" >&2
  exit 1
fi

bash tools/academy/stop.sh "$state"
rm -rf "$state"
academy_started=1
bash tools/academy/start.sh "$state"
stop_if_interrupted

# An X server for the tests that need a real display (the web viewer). It
# picks a free display number itself; its pid file makes stop.sh end it.
. tools/xvfb.sh
xvfb_start "$state" || { echo "test: no X server for the tests" >&2; exit 1; }
stop_if_interrupted

. "$state/env"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
if [ "$(id -u)" -eq 0 ]; then
  # Chromium refuses its sandbox as root.
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi

# ctest's own summary ("97% tests passed, 2 tests failed out of 57") is
# turned into the closing line.
rc=0
run_step "$state/ctest.log" ctest --test-dir build --output-on-failure -j4 --timeout 600 || rc=$?
stop_if_interrupted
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
cleanup
stop_if_interrupted

# The Debian package, built, checked and started as a new user; counted as
# one test. Status 77: built and checked, but its start could not be tried
# (making a user needs root), which is no pass.
skipped=
package=0
run_step "" bash tools/package/test.sh build || package=$?
stop_if_interrupted
case "$package" in
  0) passed=$((passed + 1)) ;;
  77) skipped=", 1 skipped" ;;
  *) failed=$((failed + 1)); rc=1 ;;
esac
# The Windows build (its toolchain built once per machine and cached), its
# installer and its programs under Wine (tests/windows/run.sh), each of the
# latter's tests counted; a build that fails counts as one failed test.
windows=0
MW_WINDOWS_TESTS=1 run_step "$root/build/windows-build.log" bash tools/windows/build.sh build-windows || windows=$?
stop_if_interrupted
if [ "$windows" -ne 0 ]; then
  echo "test: the Windows build failed (see build/windows-build.log)" >&2
  failed=$((failed + 1))
  rc=1
else
  run_step "$root/build-windows/wine-test.log" bash tests/windows/run.sh build build-windows || rc=1
  stop_if_interrupted
  summary=$(grep -E '^windows: [0-9]+ passed, [0-9]+ failed$' "$root/build-windows/wine-test.log" | tail -n 1 || true)
  if [[ "$summary" =~ ([0-9]+)\ passed,\ ([0-9]+)\ failed ]]; then
    passed=$((passed + BASH_REMATCH[1]))
    failed=$((failed + BASH_REMATCH[2]))
  else
    echo "test: the Windows tests did not end (see build-windows/wine-test.log)" >&2
    failed=$((failed + 1))
    rc=1
  fi
fi
echo "$passed passed, $failed failed$skipped"
exit "$rc"
