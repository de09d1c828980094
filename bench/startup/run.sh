#!/usr/bin/env bash
# Start-up time of the client, from process start to the login window on
# screen, beside a minimal Qt Widgets program showing one window, in one run.
# Usage: bench/startup/run.sh [BUILD_DIR] [RUNS]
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
for b in "$client" "$minimal"; do
  [ -x "$b" ] || { echo "missing $b: build first (cmake --build $build)"; exit 1; }
done
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
# A private home without deployment files: no version check goes out.
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" MW_EXIT_WHEN_SHOWN=1
/usr/bin/python3 - "$runs" "$client" "$minimal" <<'PY'
import os, statistics, subprocess, sys, time
runs, client, minimal = int(sys.argv[1]), sys.argv[2], sys.argv[3]
def once(cmd):
    path, env = cmd
    t0 = time.perf_counter()
    p = subprocess.Popen([path], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                         env=dict(os.environ, **env))
    for line in p.stdout:
        if line.strip() == "shown":
            t = time.perf_counter() - t0
            break
    else:
        raise SystemExit(f"{path} never said shown")
    p.wait()
    return t
programs = {
    "client (login window shown)": (client, {}),
    "minimal window, no text": (minimal, {}),
    "minimal window, one label": (minimal, {"MW_MINIMAL_LABEL": "1"}),
}
medians = {}
for name, cmd in programs.items():
    once(cmd)  # warm the file cache
    samples = [once(cmd) for _ in range(runs)]
    medians[name] = statistics.median(samples)
    print(f"{name:>28}: median {medians[name]*1000:7.1f} ms over {runs} runs "
          f"(min {min(samples)*1000:.1f}, max {max(samples)*1000:.1f})")
c = medians["client (login window shown)"]
for name in list(programs)[1:]:
    print(f"ratio client / {name}: {c / medians[name]:.2f} (goal: at most 1.5)")
PY
