#!/usr/bin/env bash
# Starts the local academy: database, FTP, web, and (when their folders are
# there) the update service and the audio server, all on loopback at free
# ports, then writes the install folder STATE_DIR/data/merrowindstu.
#   tools/academy/start.sh STATE_DIR
# Every service appends its "export NAME=value" lines to STATE_DIR/env;
# source that file to reach the servers. When the academy of STATE_DIR runs
# already, nothing is started again. Stop it with tools/academy/stop.sh.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
state=$(academy_state "${1:-}")

services=(db ftp web)
for svc in update audio; do
  if [ -f "$here/$svc/start.sh" ]; then
    services+=("$svc")
  fi
done

all_up=1
for svc in "${services[@]}"; do
  academy_running "$state/$svc.pid" || all_up=0
done
if [ "$all_up" -eq 1 ] && [ -s "$state/env" ] && \
   [ -f "$state/data/merrowindstu/deployment.ini" ]; then
  echo "academy: already running in $state"
  exit 0
fi

# What the services run, looked up before anything starts, so that a missing
# program is named instead of surfacing in a log.
need=(mariadb-install-db mariadbd mariadb)
[[ " ${services[*]} " == *" audio "* ]] && need+=(pulseaudio pactl pacat)
for cmd in "${need[@]}"; do
  if ! command -v "$cmd" >/dev/null; then
    echo "academy: $cmd not found; install what is missing with: bash tools/setup.sh" >&2
    exit 1
  fi
done
if [ ! -x "$academy_python" ] || ! "$academy_python" -c 'import pyftpdlib, nacl' 2>/dev/null; then
  echo "academy: $academy_python lacks pyftpdlib or nacl; install what is missing with: bash tools/setup.sh" >&2
  exit 1
fi

# Leftovers of a run that stopped half-way go first; then a fresh start.
bash "$here/stop.sh" "$state"
rm -f "$state/env"
rm -rf "$state/data"

started=0
cleanup() {
  if [ "$started" -ne 1 ]; then
    echo "academy: start failed, stopping what was started" >&2
    bash "$here/stop.sh" "$state" || true
  fi
}
trap cleanup EXIT

academy_export "$state" ACADEMY_STATE "$state"
declare -A logs=([db]=db.log [ftp]=ftp.log [web]=web.log [update]=update/service.log [audio]=audio.log)
for svc in "${services[@]}"; do
  if ! bash "$here/$svc/start.sh" "$state"; then
    academy_log_tail "$svc" "$state/${logs[$svc]}"
    exit 1
  fi
done

# The install folder, as the client finds it with XDG_DATA_HOME=STATE/data.
(
  . "$state/env"
  install="$state/data/merrowindstu"
  mkdir -p "$install"
  "$academy_python" "$here/install/write_install.py" "$install"
  mapfile -t pictures < <(mariadb --no-defaults --socket="$ACADEMY_DB_SOCKET" \
    -u"$ACADEMY_DB_ROOT_USER" --default-character-set=utf8mb4 -N -B -e \
    "select m_img from $ACADEMY_DB_NAME_A.config_stu_level
     union select m_img from $ACADEMY_DB_NAME_B.config_stu_level")
  "$academy_python" "$here/install/level_pictures.py" "$install" "${pictures[@]}"
  # The installed client is the version the update service announces, so the
  # demo starts without handing over (publish a newer one with
  # tools/release/publish.sh to see the updater at work).
  announced="${ACADEMY_UPDATE_ROOT:-}/merrowindstu/merrowindstu.ver"
  if [ -f "$announced" ] && [ ! -f "$install/merrowindstu.ver" ]; then
    cp "$announced" "$install/merrowindstu.ver"
  fi
)
academy_export "$state" XDG_DATA_HOME "$state/data"

started=1
echo "academy: running; source $state/env"
