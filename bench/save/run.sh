#!/usr/bin/env bash
# A save as the student sees it, beside its floor. The client: a click on
# 저장 in the main window of a logged-in student, until the first paint of
# the "등록및 수정되었습니다." notice (the day's record read, the upload, the
# size check, the record written, the connection ended). The floor: curl
# storing the same file on the same FTP server (same account, same folder,
# PASV, the whole path in STOR) plus the mariadb client sending the save's
# statements on one connection (the statements the client sent, read from
# the server's general log). The recording is a WAVE file of the recorder's
# format, 5 minutes long (13.2 MB). The servers are a MariaDB with the
# academy's settings and schema and the academy's FTP server
# (tools/academy/ftp/server.py), started by the bench:
#   loopback  on 127.0.0.1;
#   home      in a network namespace of the bench's own, reached over vde2
#             (vde_switch, wirefilter): 75 ms each way (150 ms round trip),
#             2 Mbit/s each way.
# Client and floor take turns (client, floor, client, floor ...) after a
# warm-up of each; each pair's ratio is client over floor, where the floor is
# curl's own time (its connect to the 226) plus the mariadb client's wall
# time less its start (the same program asked its version); the ratio to
# both tools' whole wall times is printed beside it. Each recording is on the
# disk (flushed) before its save, as one finished minutes ago is. Prints
# every pair, the commands each side sent, the medians with the ratio's
# spread, and the client's time in steps. Goal: a median ratio of at most
# 1.10 on both lines.
# Usage: bench/save/run.sh [BUILD_DIR]      (default: build)
# PAIRS_LOOPBACK=N and PAIRS_HOME=N set the pairs (default 11 and 5; a home
# pair takes about two minutes); SAVE_LINES=loopback or SAVE_LINES=home runs
# one line; RECORDING_SECONDS=N another length; HOME_DELAY_MS=N and
# HOME_BYTES_PER_SECOND=N another line; BENCH_SAVE=PATH runs that bench_save
# instead of the build folder's (two builds beside the same floor). Needs
# root (the namespace), curl, the mariadb client, vde2 and Xvfb
# (tools/setup.sh installs them); the client draws on a private Xvfb.
set -euo pipefail

src=$(cd "$(dirname "$0")/../.." && pwd)
. "$src/bench/lib.sh"
. "$src/tools/xvfb.sh"
bench_options 1 "$@"
bench_build_dir "${1:-$src/build}"
build=$(cd "${1:-$src/build}" && pwd)
for n in PAIRS_LOOPBACK PAIRS_HOME RECORDING_SECONDS HOME_DELAY_MS HOME_BYTES_PER_SECOND; do
  if [ -n "${!n:-}" ]; then bench_count "$n" "${!n}"; fi
done
if [ "$(id -u)" -ne 0 ]; then
  echo "bench/save/run.sh needs root (the home line is a network namespace of its own)" >&2
  exit 1
fi
for tool in curl mariadb Xvfb; do
  command -v "$tool" >/dev/null || { echo "bench/save/run.sh: $tool not found; bash tools/setup.sh installs it" >&2; exit 1; }
done

bench_program BENCH_SAVE bench_save bench/save/bench_save
bench=$program
work=$(mktemp -d)
XVFB_PID=
bench_pid=
cleanup() {
  # The bench and the servers it started, should it have ended early.
  if [ -n "$bench_pid" ]; then kill -- "-$bench_pid" 2>/dev/null || true; fi
  if [ -n "$XVFB_PID" ]; then kill "$XVFB_PID" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
xvfb_start "$work"

export MW_SOURCE_DIR="$src" QT_QPA_PLATFORM=xcb
# A process group of its own, so that what it started goes with it.
setsid "$bench" &
bench_pid=$!
status=0
wait "$bench_pid" || status=$?
exit "$status"
