#!/usr/bin/env bash
# Ctrl-C during tools/test.sh, tried for real (by hand: tools/test.sh does
# not run this, it runs tools/test.sh itself, in this clone's build/). The
# run is started as a terminal would start it, in a process group of its
# own; once ctest has started tests, SIGINT goes to that whole group, as
# Ctrl-C sends it. The run must then end within 20 s with status 130 and
# "test: interrupted" as its last line, without a summary and without
# starting the package's test, leaving no test program and no server of its
# academy running.
# Usage: tools/check/interrupt.sh [SECONDS_INTO_THE_TESTS]   (default 20)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
into=${1:-20}
log=$(mktemp /tmp/mw-interrupt.XXXXXX)
fail() { echo "interrupt: $*" >&2; echo "interrupt: the run's output is in $log" >&2; exit 1; }

# A command put in the background by a script starts with SIGINT ignored,
# which its shell could not even trap; a terminal's shell starts it with
# SIGINT as the default. So: the default again, a session of its own (its
# process group is then its pid), then the run.
/usr/bin/python3 -c 'import os, signal, sys
signal.signal(signal.SIGINT, signal.SIG_DFL)
os.setsid()
os.execvp(sys.argv[1], sys.argv[1:])' bash "$root/tools/test.sh" >"$log" 2>&1 &
run=$!
deadline=$((SECONDS + 1800))
until grep -q '^ *Start  *[0-9]*: ' "$log"; do
  kill -0 "$run" 2>/dev/null || fail "the run ended before any test started"
  [ "$SECONDS" -lt "$deadline" ] || { kill -INT -- "-$run"; fail "no test started within 30 minutes"; }
  sleep 1
done
sleep "$into"
running=$(grep -c '^ *Start  *[0-9]*: ' "$log" || true)
sent=$SECONDS
kill -INT -- "-$run"
rc=0
wait "$run" || rc=$?
took=$((SECONDS - sent))

[ "$rc" -eq 130 ] || fail "the run ended with status $rc instead of 130"
[ "$took" -le 20 ] || fail "the run took $took s to end after Ctrl-C"
[ "$(tail -n 1 "$log")" = "test: interrupted" ] || fail "the last line is \"$(tail -n 1 "$log")\""
! grep -Eq '^[0-9]+ passed, [0-9]+ failed' "$log" || fail "the run gave a summary: $(grep -E '^[0-9]+ passed' "$log")"
! grep -q 'package test' "$log" || fail "the package's test was started"
sleep 1
left=$(pgrep -a -f "$root/build/(tests/|academy-test)" || true)
[ -z "$left" ] || fail "still running: $left"
echo "interrupt: passed (Ctrl-C $into s into the tests, $running started; the run ended in $took s with status 130," \
  "said \"test: interrupted\", started no package test and left nothing running)"
rm -f "$log"
