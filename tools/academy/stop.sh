#!/usr/bin/env bash
# Stops every server of the local academy in STATE_DIR: each process named
# by a STATE_DIR/*.pid file gets SIGTERM, then SIGKILL if it is still there
# after 30 seconds. Safe to run when nothing runs.
#   tools/academy/stop.sh STATE_DIR
# Then it removes what start.sh made for the servers and makes anew at every
# start: pid, port and env files, sockets, the database's data folder, the
# FTP tree, the install folder and the audio server's folders. It keeps the
# logs (*.log, update/service.log: why the last run ended) and the update
# service's marker, signing key and published files, which start reuses.
set -uo pipefail

if [ $# -ne 1 ] || [ -z "$1" ]; then
  echo "usage: $0 STATE_DIR" >&2
  exit 2
fi
state=$1
[ -d "$state" ] || exit 0

shopt -s nullglob
pids=()
files=()
for f in "$state"/*.pid; do
  pid=$(cat "$f" 2>/dev/null || true)
  if [[ "$pid" =~ ^[0-9]+$ ]] && kill -0 "$pid" 2>/dev/null; then
    kill -TERM "$pid" 2>/dev/null || true
    pids+=("$pid")
  fi
  files+=("$f")
done

for pid in "${pids[@]}"; do
  for _ in $(seq 1 300); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then
    echo "stop: $pid did not end, killing it" >&2
    kill -KILL "$pid" 2>/dev/null || true
  fi
done
if [ ${#files[@]} -gt 0 ]; then
  rm -f "${files[@]}"
fi

# Only a folder that an academy ran in loses its folders: one with an env
# file written by start.sh, or with the pid files just handled.
if [ ${#files[@]} -gt 0 ] || grep -qs '^export ACADEMY_' "$state/env"; then
  rm -f "$state/env" "$state/ftp.port" "$state/web.port" "$state/update/port" \
    "$state/xvfb.display"
  rm -rf "$state/pulse-runtime" "$state/pulse-home" "$state/data" "$state/db-tmp"
  # The data folder of MariaDB (with its socket and pid file), and the FTP
  # tree, recognised by what they hold.
  if [ -f "$state/db/aria_log_control" ] || [ -S "$state/db/sock" ]; then
    rm -rf "$state/db"
  fi
  if [ -d "$state/ftp/www" ] || [ -d "$state/ftp/public_html" ]; then
    rm -rf "$state/ftp"
  fi
fi
exit 0
