#!/usr/bin/env bash
# Makes the pictures of the user guide (docs/images/*.png) anew from the demo
# academy, so that they follow any change of the windows:
#   bash tools/guide/shots.sh [BUILD_DIR]
# Without BUILD_DIR it builds into build/ (as tools/run.sh does). It starts a
# private academy, a private X server with an accessibility bus, runs the
# client as student1 of 강남점 through every window of the guide
# (tools/guide/drive.py), then the updater against the academy's update
# service with a newer version published, and stops all of it again. Every
# wait is bounded; a picture that could not be taken is named at the end and
# the run fails. The demo runs at a fixed moment (2026-03-16 20:30 UTC), so
# a run on another day makes the same pictures.
set -euo pipefail
trap 'echo "shots: failed: $BASH_COMMAND (line $LINENO)" >&2' ERR
cd "$(dirname "$0")/../.."
root=$PWD
case ":$PATH:" in *:/usr/sbin:*) ;; *) export PATH="$PATH:/usr/sbin:/sbin" ;; esac

if [ "${1:-}" = "-h" ] || [ "${1:-}" = "--help" ]; then
  sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'
  exit 0
fi
if [ $# -ge 1 ]; then
  build=$(cd "$1" && pwd)
else
  bash tools/setup.sh
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build -j"$(nproc)"
  build=$root/build
fi
client="$build/src/app/merrowindstu"
updater="$build/src/updater/update"
for p in "$client" "$updater"; do
  if [ ! -x "$p" ]; then
    echo "shots: $p is missing; build $build first" >&2
    exit 1
  fi
done

work=$(mktemp -d /tmp/guide-shots.XXXXXX)
state="$work/academy"
xvfb=
bus_pid=
a11y=
slow=
cleanup() {
  # A program that the updater installed and started runs from the private
  # install folder: ended by its path, with the servers.
  for p in /proc/[0-9]*; do
    case "$(readlink "$p/exe" 2>/dev/null)" in "$work"/*) kill "${p#/proc/}" 2>/dev/null || true ;; esac
  done
  for p in $slow $a11y; do kill "$p" 2>/dev/null || true; done
  if [ -n "$bus_pid" ]; then kill "$bus_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; fi
  bash tools/academy/stop.sh "$state" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

# The demo's moment, fixed: the academy's dates are counted back from it,
# and the client and the updater run at it (faketime, the clock ticking on
# from there; one time zone for all), so the pictures do not change with
# the day they are taken.
demo_now="2026-03-16 20:30:00"
export ACADEMY_DEMO_NOW=$demo_now TZ=UTC
at_demo_now=(faketime "$demo_now")
bash tools/academy/start.sh "$state"
set -a
# shellcheck disable=SC1091
. "$state/env"
set +a

# A home of its own: the recordings (drelfile), the saved login and the key.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
mkdir -p "$XDG_CONFIG_HOME"
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
# The viewer's pages show their controls on the accessibility bus too (the
# player's buttons), so that the playback picture waits for the player.
export QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:+$QTWEBENGINE_CHROMIUM_FLAGS }--force-renderer-accessibility"

mkdir -p "$work/x"
. tools/xvfb.sh
xvfb_start "$work/x" -fbdir "$work/x" || { echo "shots: no X server for the pictures" >&2; exit 1; }
xvfb=$XVFB_PID

# A session bus with the accessibility bus on it: Qt then shows its widgets
# to pyatspi.
eval "$(dbus-launch --sh-syntax)"
bus_pid=$DBUS_SESSION_BUS_PID
export DBUS_SESSION_BUS_ADDRESS QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 NO_AT_BRIDGE=0
/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
a11y=$!
sleep 1

# The updater's picture: a newer version published, served slowly by a second
# service on the same files so that the download is under way when taken.
bash tools/release/publish.sh "$build" "$state" 9.9 >/dev/null
# Pieces of 4096 bytes paced so that the download takes some 10 s whatever
# the program's size: the picture, taken at 40 %, finds it still under way.
size=$(stat -c %s "$ACADEMY_UPDATE_ROOT/merrowindstu/merrowindstu.exe")
pause=$(awk -v s="$size" 'BEGIN { printf "%.4f", 10 * 4096 / (s > 4096 ? s : 4096) }')
/usr/bin/python3 tools/academy/update/service.py --root "$ACADEMY_UPDATE_ROOT" \
  --marker="$ACADEMY_UPDATE_MARKER" --port 0 --port-file "$work/slow.port" \
  --variant slow-body --pause "$pause" </dev/null >"$work/slow.log" 2>&1 &
slow=$!
for _ in $(seq 1 100); do [ -s "$work/slow.port" ] && break; sleep 0.1; done

out="$root/docs/images"
mkdir -p "$out"
# A client that saw 9.9 would hand over to the updater at its start: the
# service announces the demo's 1.0 while the client runs, 9.9 for the updater.
printf '1.0' >"$ACADEMY_UPDATE_ROOT/merrowindstu/merrowindstu.ver"
install="$XDG_DATA_HOME/merrowindstu"
printf '1' >"$install/academy" # 강남점 chosen, as after an earlier login
rc=0
timeout -k 10 400 "${at_demo_now[@]}" /usr/bin/python3 tools/guide/drive.py client "$client" "$work/x/Xvfb_screen0" \
  "$out" || rc=$?

printf '9.9' >"$ACADEMY_UPDATE_ROOT/merrowindstu/merrowindstu.ver"
if [ -s "$work/slow.port" ]; then
  sed -i "s/^port=$ACADEMY_UPDATE_PORT\$/port=$(cat "$work/slow.port")/" "$install/deployment.ini"
fi
(cd "$install" && timeout -k 10 120 "${at_demo_now[@]}" /usr/bin/python3 "$root/tools/guide/drive.py" updater "$updater" \
  "$work/x/Xvfb_screen0" "$out") || rc=$?

if [ "$rc" -ne 0 ]; then
  echo "shots: some pictures were not taken (see above); the others are in $out" >&2
  exit 1
fi
echo "shots: the guide's pictures are in $out:"
du -k "$out"/*.png
