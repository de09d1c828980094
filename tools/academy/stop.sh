#!/usr/bin/env bash
# Stops every server of the local academy in STATE_DIR: each process named
# by a STATE_DIR/*.pid file gets SIGTERM, then SIGKILL if it is still there
# after 30 seconds. Safe to run when nothing runs.
#   tools/academy/stop.sh STATE_DIR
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
exit 0
