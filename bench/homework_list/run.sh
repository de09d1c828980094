#!/usr/bin/env bash
# AppView of list page 1 and list page 400 for a student with 10 000 homework
# records among 1 000 000 records of other students, on the local academy's
# MariaDB, beside the mariadb client running the same statements. Goal: each
# page under 50 ms. Needs the academy running (tools/academy/start.sh).
#   bench/homework_list/run.sh [BUILD_DIR] [STATE_DIR]
# MW_BENCH_BUFFER_POOL_MB=N sets the server's buffer pool to N MB for the run
# (and back afterwards), to see the figures without page reads from disk.
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$src/build}" && pwd)
state="${2:-${ACADEMY_STATE:-}}"
if [ -n "$state" ] && [ -f "$state/env" ]; then
  # shellcheck disable=SC1091
  . "$state/env"
fi
[ -n "${ACADEMY_DB_SOCKET:-}" ] || { echo "start the academy and pass its STATE_DIR" >&2; exit 1; }
cmake --build "$build" --target bench_homework_list >/dev/null
export MW_SOURCE_DIR="$src" QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
exec "$build/bench/homework_list/bench_homework_list"
