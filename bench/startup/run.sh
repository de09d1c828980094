#!/usr/bin/env bash
# Start-up of the client beside a minimal Qt Widgets program showing one
# window, in one run, the programs taking turns: the time from process start
# to the first paint of the login window (the end of its first flush to the
# screen; on an X server also the server's first damage of the window, seen
# from outside), the whole process's time (the
# client ends once its main window, which comes on screen right after the
# login window, has been painted too; the minimal program right after its
# window's paint), the peak resident memory up to there, and the resident
# memory at the first paint (read as the program says so). The
# client runs twice: with no update service reachable, and with one on a
# free port that answers at once with the current version, so "no update".
# Each ratio to the one-label window is given per pair of runs (median,
# middle half, range, number of pairs). Then the single-instance check's
# process scan, timed alone.
# Usage: bench/startup/run.sh [BUILD_DIR] [RUNS]
#   BUILD_DIR  the CMake build folder (default: build)
#   RUNS       runs of each program (default: 15)
# MW_CLIENT names another build's client to put beside the same yardstick.
# Without a display the programs draw offscreen; QT_QPA_PLATFORM=xcb with
# DISPLAY set measures them on that X server instead.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/../lib.sh"
bench_options 2 "$@"
build="${1:-$here/../../build}"
bench_build_dir "$build"
runs="${2:-15}"
bench_count RUNS "$runs"
client="${MW_CLIENT:-$build/src/app/merrowindstu}"
minimal="$build/bench/startup/bench_minimal_window"
scan="$build/bench/startup/bench_instance_check"
for b in "$client" "$minimal"; do
  [ -x "$b" ] || { echo "missing $b: build first (cmake --build $build)"; exit 1; }
done
work="$(mktemp -d)"
service_pid=""
cleanup() {
  [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Two private homes. In "none" there are no deployment files: no version
# check goes out. In "answers" the install folder names an update service
# on this machine that holds the same version as the local version file and
# answers at once: it closes the connection right after its reply, where the
# academy's service (tools/academy/update/service.py) waits 0.2 s for bytes
# the client might still send, for its tests' records.
mkdir -p "$work/none" "$work/answers/data/merrowindstu"
marker="--bench-marker--"
/usr/bin/python3 - "$work/port" "$marker" <<'PY' &
import socket, sys
port_file, marker = sys.argv[1], sys.argv[2].encode()
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", 0))
s.listen(16)
with open(port_file + ".tmp", "w") as f:
    f.write(str(s.getsockname()[1]))
import os
os.rename(port_file + ".tmp", port_file)
while True:
    c, _ = s.accept()
    request = b""
    # The version query: MARKER|program-1231|PATH.ver|extra|extra|
    while request.count(b"|") < 5:
        piece = c.recv(1024)
        if not piece:
            break
        request += piece
    if request.startswith(marker + b"|") and request.endswith(b".ver|extra|extra|"):
        c.sendall(b"1.0")
    c.close()
PY
service_pid=$!
for _ in $(seq 100); do
  [ -s "$work/port" ] && break
  sleep 0.05
done
[ -s "$work/port" ] || { echo "the update service did not start"; exit 1; }
install="$work/answers/data/merrowindstu"
printf '127.0.0.1' >"$install/update_domain"
printf '1.0' >"$install/merrowindstu.ver"
printf '[update]\nport=%s\nrequest_marker="%s"\n' "$(cat "$work/port")" "$marker" >"$install/deployment.ini"

export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" MW_EXIT_WHEN_SHOWN=1
/usr/bin/python3 "$here/measure.py" "$runs" "$client" "$minimal" "$work"

if [ -x "$scan" ]; then
  read -r median low high first found < <("$scan" 201)
  echo "single-instance process scan: median ${median} us over 201 calls (${low}-${high}), first call ${first} us," \
    "${found} executables of this user"
fi
