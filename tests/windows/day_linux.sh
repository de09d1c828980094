#!/usr/bin/env bash
# The school day of day.py on the Linux client of a build, against a local
# academy of its own (started here, stopped at the end whatever happens), so
# that the rows and files the day adds reach no other test and the day finds
# the demo academy as it is made:
#   tests/windows/day_linux.sh SOURCE_DIR CLIENT MW_LAYOUT SCRATCH_DIR
# The client's home is SCRATCH_DIR/home (recordings in home/drelfile); the
# academy lives in SCRATCH_DIR/academy, the driver's files (pictures of a
# failed step, the client's output) in SCRATCH_DIR/run.
set -euo pipefail
if [ $# -ne 4 ]; then
  echo "usage: $0 SOURCE_DIR CLIENT MW_LAYOUT SCRATCH_DIR" >&2
  exit 2
fi
source_dir=$1
client=$2
layout_tool=$3
scratch=$4
case ":$PATH:" in *:/usr/sbin:*) ;; *) export PATH="$PATH:/usr/sbin:/sbin" ;; esac

state="$scratch/academy"
bash "$source_dir/tools/academy/stop.sh" "$state"
rm -rf "$scratch/home" "$scratch/run"
mkdir -p "$scratch/home" "$scratch/run"
trap 'bash "$source_dir/tools/academy/stop.sh" "$state" >/dev/null 2>&1 || true' EXIT
bash "$source_dir/tools/academy/start.sh" "$state" >"$scratch/academy-start.log" 2>&1 || {
  echo "day: the academy did not start:" >&2
  tail -n 20 "$scratch/academy-start.log" >&2
  exit 1
}

QT_QPA_PLATFORM=offscreen "$layout_tool" >"$scratch/layout.txt" 2>"$scratch/layout.log"
HOME="$scratch/home" python3 "$source_dir/tests/windows/day.py" "$state" "$scratch/home/drelfile" \
  "$scratch/run" "$scratch/layout.txt" -- "$client"
