#!/usr/bin/env bash
# The client's displays read through the accessibility bus (readout.py) on the
# Linux client of a build, against a local academy of its own (started here,
# stopped at the end whatever happens), on an X server of its own:
#   tests/accessibility/readout.sh SOURCE_DIR CLIENT SCRATCH_DIR
# Uploads go to a second FTP server on the academy's tree that reads them at
# 100 kB/s, so that the transfer panel is read while it shows an upload. The
# client's home is SCRATCH_DIR/home, its output SCRATCH_DIR/run/client.log,
# its failure log SCRATCH_DIR/run/merrowindstu.log, the screen when a display
# was not there SCRATCH_DIR/run/failed.png.
set -euo pipefail
if [ $# -ne 3 ]; then
  echo "usage: $0 SOURCE_DIR CLIENT SCRATCH_DIR" >&2
  exit 2
fi
source_dir=$1
client=$2
scratch=$3
case ":$PATH:" in *:/usr/sbin:*) ;; *) export PATH="$PATH:/usr/sbin:/sbin" ;; esac

state="$scratch/academy"
bash "$source_dir/tools/academy/stop.sh" "$state" >/dev/null
rm -rf "$scratch/home" "$scratch/run" "$scratch/x" "$scratch/slow.port"
mkdir -p "$scratch/home/.config" "$scratch/run" "$scratch/x"
xvfb=
slow=
install=
cleanup() {
  if [ -n "$install" ]; then cp "$install/log/merrowindstu.log" "$scratch/run/" 2>/dev/null || true; fi
  if [ -n "$slow" ]; then kill "$slow" 2>/dev/null || true; fi
  if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null || true; fi
  bash "$source_dir/tools/academy/stop.sh" "$state" >/dev/null 2>&1 || true
}
trap cleanup EXIT
bash "$source_dir/tools/academy/start.sh" "$state" >"$scratch/academy-start.log" 2>&1 || {
  echo "readout: the academy did not start:" >&2
  tail -n 20 "$scratch/academy-start.log" >&2
  exit 1
}
set -a
# shellcheck disable=SC1091
. "$state/env"
set +a

/usr/bin/python3 "$source_dir/tools/academy/ftp/server.py" --root "$ACADEMY_FTP_ROOT" --port 0 \
  --port-file "$scratch/slow.port" --fault stor-throttled \
  --user "$ACADEMY_FTP_USER_A:$ACADEMY_FTP_PASSWORD_A" --user "$ACADEMY_FTP_USER_B:$ACADEMY_FTP_PASSWORD_B" \
  --user "$ACADEMY_FTP_DEFAULT_USER:$ACADEMY_FTP_DEFAULT_PASSWORD" </dev/null >"$scratch/slow-ftp.log" 2>&1 &
slow=$!
for _ in $(seq 1 100); do [ -s "$scratch/slow.port" ] && break; sleep 0.1; done
if [ ! -s "$scratch/slow.port" ]; then
  echo "readout: the slow FTP server did not start:" >&2
  tail -n 20 "$scratch/slow-ftp.log" >&2
  exit 1
fi
install="$XDG_DATA_HOME/merrowindstu"
sed -i "s/^ftp_port=$ACADEMY_FTP_PORT\$/ftp_port=$(cat "$scratch/slow.port")/" "$install/deployment.ini"
printf '1' >"$install/academy" # 강남점 chosen, as after an earlier login

export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/.config"
# The client is read on a screen: not the offscreen platform a test run may set.
unset QT_QPA_PLATFORM
# shellcheck disable=SC1091
. "$source_dir/tools/xvfb.sh"
xvfb_start "$scratch/x" -fbdir "$scratch/x" || { echo "readout: no X server" >&2; exit 1; }
xvfb=$XVFB_PID
timeout -k 10 240 /usr/bin/python3 "$source_dir/tests/accessibility/readout.py" "$client" "$scratch/run" \
  "$scratch/x/Xvfb_screen0"
