#!/usr/bin/env bash
# Builds the client and runs it against the local academy in
# build/academy-demo (started when it does not run yet, kept running after;
# stop it with: bash tools/academy/stop.sh build/academy-demo).
# Without a display the client runs on a private X server and writes
# screenshots of its login and main windows to build/screenshots, then ends.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

bash tools/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)"

state="$root/build/academy-demo"
bash tools/academy/start.sh "$state"

XDG_DATA_HOME=$(. "$state/env"; echo "$XDG_DATA_HOME")
export XDG_DATA_HOME
if [ "$(id -u)" -eq 0 ]; then
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi
client="$root/build/src/shell/app/merrowindstu"

if [ -n "${DISPLAY:-}" ]; then
  exec "$client"
fi

# No display: a private X server, and the academy's audio server so that
# recording works without a sound card.
PULSE_SERVER=$(. "$state/env"; echo "${PULSE_SERVER:-}")
XDG_RUNTIME_DIR=$(. "$state/env"; echo "${XDG_RUNTIME_DIR:-}")
if [ -n "$PULSE_SERVER" ]; then
  export PULSE_SERVER XDG_RUNTIME_DIR
fi

xdir=$(mktemp -d)
Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 \
  3>"$xdir/display" </dev/null >"$xdir/log" 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; rm -rf "$xdir"' EXIT
for _ in $(seq 1 100); do
  [ -s "$xdir/display" ] && break
  kill -0 "$xvfb" 2>/dev/null || break
  sleep 0.1
done
if [ ! -s "$xdir/display" ]; then
  echo "run: Xvfb did not start" >&2
  cat "$xdir/log" >&2
  exit 1
fi
DISPLAY=":$(head -n1 "$xdir/display")"
export DISPLAY

shots="$root/build/screenshots"
rm -rf "$shots"
mkdir -p "$shots"
MW_SCREENSHOT_DIR="$shots" timeout 300 "$client"
echo "Screenshots in $shots:"
ls -1 "$shots"
