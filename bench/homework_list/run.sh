#!/usr/bin/env bash
# HomeworkListPage::listPage of list page 1 and list page 400 for a student
# with 10 000 homework records among 1 000 000 records of other students, on
# the local academy's MariaDB, beside the mariadb client running the same
# statements. Goal: each page under 50 ms. Needs the academy running (tools/academy/start.sh).
# Usage: bench/homework_list/run.sh [BUILD_DIR] [STATE_DIR]
# MW_BENCH_BUFFER_POOL_MB=N sets the server's buffer pool to N MB for the run
# (and back afterwards), to see the figures without page reads from disk.
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
. "$src/bench/lib.sh"
bench_options 2 "$@"
bench_build_dir "${1:-$src/build}"
build=$(cd "${1:-$src/build}" && pwd)
state="${2:-${ACADEMY_STATE:-}}"
if [ -z "$state" ]; then
  bench_fail "no STATE_DIR: start the academy (bash tools/academy/start.sh STATE_DIR) and pass its folder"
fi
if [ ! -f "$state/env" ]; then
  bench_fail "no academy in $state (no $state/env): start it with bash tools/academy/start.sh $state"
fi
# shellcheck disable=SC1091
. "$state/env"
[ -S "${ACADEMY_DB_SOCKET:-}" ] || { echo "bench/homework_list/run.sh: the academy's database in $state does not run" >&2; exit 1; }
cmake --build "$build" --target bench_homework_list >/dev/null
export MW_SOURCE_DIR="$src" QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
exec "$build/bench/homework_list/bench_homework_list"
