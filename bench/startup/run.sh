#!/usr/bin/env bash
# Start-up of the client beside a minimal Qt Widgets program showing one
# window, in one run, the programs taking turns: the time from process start
# to the first paint of the login window, the whole process's time (the
# client ends once its main window, which comes on screen right after the
# login window, has been painted too; the minimal program right after its
# window's paint), the peak resident memory up to there, and the resident
# memory at the first paint (read as the program says so). The
# client runs twice: with no update service reachable, and with one on a
# free port that answers at once with the current version, so "no update".
# Then the single-instance check's process scan, timed alone.
# Usage: bench/startup/run.sh [BUILD_DIR] [RUNS]
#   BUILD_DIR  the CMake build folder (default: build)
#   RUNS       runs of each program (default: 15)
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
client="$build/src/app/merrowindstu"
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
/usr/bin/python3 - "$runs" "$client" "$minimal" "$work" <<'PY'
import os, select, statistics, subprocess, sys, time
runs, client, minimal, work = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
def home(name):
    h = os.path.join(work, name)
    return {"HOME": h, "XDG_DATA_HOME": h + "/data", "XDG_CONFIG_HOME": h + "/config"}
def attempt(path, env):
    t0 = time.perf_counter()
    p = subprocess.Popen([path], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                         env=dict(os.environ, **env))
    shown, shown_rss, pending = None, None, b""
    while True:
        # A client that meets another copy of itself run by this user (another
        # session's) waits in the single-instance message: that run does not count.
        ready, _, _ = select.select([p.stdout], [], [], max(0.0, t0 + 10 - time.perf_counter()))
        piece = os.read(p.stdout.fileno(), 4096) if ready else b""
        if not piece:
            break
        pending += piece
        if shown is None and (pending.startswith(b"shown\n") or b"\nshown\n" in pending):
            shown = time.perf_counter() - t0
            shown_rss = resident_mb(p.pid)
    if not ready:
        p.kill()
    p.stdout.close()
    _, status, usage = os.wait4(p.pid, 0)
    whole = time.perf_counter() - t0
    p.returncode = status
    if shown is None or not ready:
        return None
    peak = usage.ru_maxrss / 1024.0
    # A program that ended right after its paint (the minimal window) had its
    # peak at that paint; an ended process's status holds no resident size.
    return (shown, whole, peak, peak if shown_rss is None else shown_rss)
def resident_mb(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) / 1024.0
    except OSError:
        return None
def once(cmd):
    for _ in range(3):
        result = attempt(*cmd)
        if result:
            return result
        print(f"({cmd[0]} did not show its window in 10 s; run again)", file=sys.stderr)
    raise SystemExit(f"{cmd[0]} never said shown")
programs = {
    "client, no update service": (client, home("none")),
    "client, service answers": (client, home("answers")),
    "minimal window, no text": (minimal, home("none")),
    "minimal window, one label": (minimal, home("none")),
}
programs["minimal window, one label"][1]["MW_MINIMAL_LABEL"] = "1"
samples = {name: [] for name in programs}
for cmd in programs.values():
    once(cmd)  # warm the file cache
for _ in range(runs):  # the programs take turns, so a busy moment hits them alike
    for name, cmd in programs.items():
        samples[name].append(once(cmd))
med = {}
print(f"{'':>28}  {'first paint ms':>22}  {'whole process ms':>22}  {'peak RSS MB':>11}"
      f"  {'RSS MB at paint':>15}")
for name, s in samples.items():
    paint, whole, rss, at_paint = ([x[i] for x in s] for i in range(4))
    med[name] = tuple(statistics.median(v) for v in (paint, whole, rss, at_paint))
    print(f"{name:>28}  {med[name][0]*1000:7.1f} ({min(paint)*1000:5.1f}-{max(paint)*1000:5.1f})"
          f"  {med[name][1]*1000:7.1f} ({min(whole)*1000:5.1f}-{max(whole)*1000:5.1f})"
          f"  {med[name][2]:11.1f}  {med[name][3]:15.1f}")
print(f"medians over {runs} runs (min-max)")
label = med["minimal window, one label"]
for name in ("client, no update service", "client, service answers"):
    c = med[name]
    print(f"{name}: first paint {c[0] / label[0]:.2f} x the one-label window (goal: at most 1.2), "
          f"whole process {c[1] / label[1]:.2f} x, memory {c[2] / label[2]:.2f} x (goal: at most 1.4; "
          f"peak with both windows painted), {c[3] / label[3]:.2f} x at the login window's first paint")
PY

if [ -x "$scan" ]; then
  read -r median low high first found < <("$scan" 201)
  echo "single-instance process scan: median ${median} us over 201 calls (${low}-${high}), first call ${first} us," \
    "${found} executables of this user"
fi
