#!/usr/bin/env bash
# Runs the whole test suite from a fresh Debian 12 machine: installs what is
# missing, builds into build/, starts the local academy (database, FTP, web,
# update service, audio) into build/academy-test and an X server, then runs
# ctest against them. The servers are stopped however the run ends; the exit
# code is ctest's.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

bash tools/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)"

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
Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 \
  3>"$state/xvfb.display" </dev/null >"$state/xvfb.log" 2>&1 &
echo $! >"$state/xvfb.pid"
for _ in $(seq 1 100); do
  [ -s "$state/xvfb.display" ] && break
  kill -0 "$(cat "$state/xvfb.pid")" 2>/dev/null || break
  sleep 0.1
done
if [ ! -s "$state/xvfb.display" ]; then
  echo "test: Xvfb did not start; see $state/xvfb.log" >&2
  exit 1
fi
DISPLAY=":$(head -n1 "$state/xvfb.display")"
export DISPLAY

. "$state/env"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
if [ "$(id -u)" -eq 0 ]; then
  # Chromium refuses its sandbox as root.
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi

set +e
ctest --test-dir build --output-on-failure -j4 --timeout 600
rc=$?
set -e
exit "$rc"
