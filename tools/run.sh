#!/usr/bin/env bash
# Builds the client and runs it against the local academy in
# build/academy-demo (started when it does not run yet, kept running after;
# stop it with: bash tools/academy/stop.sh build/academy-demo).
# Without a display the client runs on a private X server and writes
# screenshots to build/screenshots, then ends: its login window, and its main
# window once the demo student student1 of 강남점 has logged in.
# Whatever the client does there, the run ends within a bounded time: when
# the client has not ended by then, a picture of the whole screen is written
# instead (build/screenshots/screen.png) and the client is stopped.
set -euo pipefail
trap 'echo "run: failed: $BASH_COMMAND (line $LINENO)" >&2' ERR
cd "$(dirname "$0")/.."
root=$PWD
# The servers' programs are in /usr/sbin on Debian, off a user's PATH.
case ":$PATH:" in *:/usr/sbin:*) ;; *) export PATH="$PATH:/usr/sbin:/sbin" ;; esac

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
client="$root/build/src/app/merrowindstu"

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

# The server keeps its screen as a file in xdir (-fbdir), which is read for
# the whole-screen picture without any X client.
xdir=$(mktemp -d)
client_pid=
cleanup() {
  if [ -n "$client_pid" ]; then kill -KILL "$client_pid" 2>/dev/null || true; fi
  kill "$xvfb" 2>/dev/null || true
  wait "$xvfb" 2>/dev/null || true
  rm -rf "$xdir"
}
trap cleanup EXIT
. tools/xvfb.sh
xvfb_start "$xdir" -fbdir "$xdir" || { echo "run: no X server for the demo" >&2; exit 1; }
xvfb=$XVFB_PID

shots="$root/build/screenshots"
log="$root/build/client.log"
rm -rf "$shots"
mkdir -p "$shots"

# The client takes the login window's picture about 1.5 s after its windows
# are up, then logs the demo student in (the academy's public demo login,
# tools/academy/README.md) and takes the main window's; the start before that
# (version check) and the login are bounded by their own limits.
limit=60
MW_SCREENSHOT_DIR="$shots" MW_LOGIN_WHEN_SHOWN="1:student1:demo1234" "$client" </dev/null >"$log" 2>&1 &
client_pid=$!
for _ in $(seq 1 $((limit * 5))); do
  kill -0 "$client_pid" 2>/dev/null || break
  sleep 0.2
done

screen() {
  if /usr/bin/python3 tools/xvfb_screenshot.py "$xdir/Xvfb_screen0" "$shots/screen.png"; then
    echo "$shots/screen.png"
  else
    echo "(no picture of the screen could be written)"
  fi
}

if kill -0 "$client_pid" 2>/dev/null; then
  picture=$(screen)
  kill -TERM "$client_pid" 2>/dev/null || true
  for _ in $(seq 1 25); do kill -0 "$client_pid" 2>/dev/null || break; sleep 0.2; done
  kill -KILL "$client_pid" 2>/dev/null || true
  wait "$client_pid" 2>/dev/null || true
  client_pid=
  echo "run: the client did not end within $limit s (it may show a message box); what it showed: $picture; its output: $log" >&2
  exit 1
fi
set +e
wait "$client_pid"
rc=$?
set -e
client_pid=
if [ "$rc" -ne 0 ] || [ ! -s "$shots/login.png" ] || [ ! -s "$shots/main.png" ]; then
  picture=$(screen)
  echo "run: the client ended with status $rc without writing its screenshots; the screen: $picture; its output: $log" >&2
  tail -n 15 "$log" | sed 's/^/  | /' >&2
  exit 1
fi
echo "Screenshots in $shots:"
ls -1 "$shots"
