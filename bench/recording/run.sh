#!/usr/bin/env bash
# The client's recorder recording the default input (a 440 Hz tone from a
# private PulseAudio server) for SECONDS, beside parec recording the same
# format from the same source at the same time. Prints each one's CPU time as
# a percentage of one core (goal for the recorder: under 3 %) and its data
# length against 44 100 bytes per second of wall time (goal: within 0.5 %).
# The recorder measures the input's level on the way (the meter's reports,
# one per tenth of a second), so its CPU time includes that.
# Usage: bench/recording/run.sh [BUILD_DIR] [SECONDS]      (default: build, 60)
set -euo pipefail

src=$(cd "$(dirname "$0")/../.." && pwd)
. "$src/bench/lib.sh"
bench_options 2 "$@"
bench_build_dir "${1:-$src/build}"
build=$(cd "${1:-$src/build}" && pwd)
secs=${2:-60}
bench_count SECONDS "$secs"

cmake --build "$build" --target bench_recording >/dev/null
bench=$(find "$build" -type f -name bench_recording -perm -u+x | head -n1)

state=$(mktemp -d)
cleanup() {
  "$src/tools/academy/stop.sh" "$state"
  rm -rf "$state"
}
trap cleanup EXIT
"$src/tools/academy/audio/start.sh" "$state"
# shellcheck disable=SC1091
. "$state/env"
# Neither client should read or leave anything in the user's own home.
mkdir -p "$state/home"
export HOME="$state/home"

# timeout only sleeps and waits; what time reports of it is parec's.
/usr/bin/time -f '%e %U %S' -o "$state/parec.time" \
  timeout -s INT "$secs" parec --rate=11025 --channels=2 --format=s16le --raw "$state/parec.raw" &
parec_job=$!
line=$("$bench" "$secs" "$state/recorder.wav")
wait "$parec_job" || true   # timeout exits 124 when it ended parec, as it should
[ -s "$state/parec.raw" ] || { echo "parec recorded nothing" >&2; exit 1; }

field() { echo "$line" | sed -n "s/.*$1=\([-0-9.]*\).*/\1/p"; }
# time puts a line about timeout's exit status before its own.
read -r pwall puser psys < <(tail -n1 "$state/parec.time")
pbytes=$(stat -c %s "$state/parec.raw")

awk -v secs="$secs" \
    -v rwall="$(field wall_seconds)" -v rcpu="$(field cpu_seconds)" -v rbytes="$(field data_bytes)" \
    -v rstart="$(field start_seconds)" -v rlevels="$(field level_reports)" -v rloud="$(field level_max_db)" \
    -v pwall="$pwall" -v pcpu="$puser+$psys" -v pbytes="$pbytes" '
function row(name, wall, cpu, bytes,   dev) {
  dev = 100 * (bytes - 44100 * wall) / (44100 * wall)
  printf "%-28s %8.3f %8.3f %7.3f %% %11d %+8.3f %%\n", name, wall, cpu, 100 * cpu / wall, bytes, dev
}
BEGIN {
  printf "recording %d s of 11025 Hz, 2 channels, 16 bits (44100 B/s), both at once\n", secs
  printf "%-28s %8s %8s %9s %11s %10s\n", "", "wall s", "CPU s", "CPU/core", "data bytes", "vs 44100/s"
  row("recorder (bench_recording)", rwall, rcpu, rbytes)
  split(pcpu, t, "+")
  row("parec (yardstick)", pwall, t[1] + t[2], pbytes)
  printf "recorder start (device opened, no audio yet): %.3f s of its wall time\n", rstart
  printf "level meter: %d reports (%.1f a second), loudest %.1f dBFS\n", rlevels, rlevels / rwall, rloud
  printf "goals for the recorder: CPU under 3 %% of one core; data within 0.5 %% of 44100 B/s\n"
}'
