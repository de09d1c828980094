#!/usr/bin/env bash
# The written format: every C++ file under src/ and tests/ (as git knows
# them, new files included) is as clang-format 14 writes it with the
# top-level .clang-format. Prints how many files drift and fails, or only
# warns while MW_FORMAT_CHECK=warn (fail is the default).
# `clang-format-14 -i FILE` puts a file into the format.
set -euo pipefail
cd "$(dirname "$0")/../.."
mode=${MW_FORMAT_CHECK:-fail}
format=clang-format-14
if ! command -v "$format" >/dev/null; then
  echo "check: $format is missing (bash tools/setup.sh installs it)" >&2
  exit 1
fi

files=$(git ls-files --cached --others --exclude-standard -- 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h')
total=$(wc -l <<<"$files")
# A file that git still lists but the tree no longer holds is skipped.
drifting=$(xargs -d '\n' -P "$(nproc)" -I{} sh -c \
    'test ! -f "$1" || '"$format"' --dry-run --Werror "$1" >/dev/null 2>&1 || echo "$1"' sh {} <<<"$files" | sort)
if [ -z "$drifting" ]; then
  echo "check: all $total C++ files of src/ and tests/ are in the .clang-format format"
  exit 0
fi
count=$(wc -l <<<"$drifting")
if [ "$mode" = warn ]; then
  echo "check: $count of $total C++ files drift from .clang-format (MW_FORMAT_CHECK=warn: not failing)"
  exit 0
fi
sed 's/^/  drifts: /' <<<"$drifting" >&2
echo "check: $count of $total C++ files drift from .clang-format (clang-format-14 -i FILE fixes one)" >&2
exit 1
