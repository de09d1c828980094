#!/usr/bin/env bash
# Makes the Windows icon (.ico) of the programs from the SVG source:
#   tools/windows/make_icon.sh packaging/merrowindstu.svg OUT.ico
# Sizes 16 to 48 as plain images (what Explorer and the Start menu draw),
# 256 as PNG inside the .ico (Windows Vista and later).
# rsvg-convert: librsvg2-bin; icotool: icoutils (both in tools/setup.sh).
set -euo pipefail
if [ $# -ne 2 ]; then
  echo "usage: $0 SOURCE.svg OUT.ico" >&2
  exit 2
fi
svg=$1
out=$2
for tool in rsvg-convert icotool; do
  command -v "$tool" >/dev/null || { echo "make_icon: $tool is missing (run tools/setup.sh)" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
args=()
for size in 16 24 32 48 64 256; do
  rsvg-convert -w "$size" -h "$size" -o "$work/$size.png" "$svg"
  if [ "$size" -eq 256 ]; then
    args+=(--raw="$work/$size.png")
  else
    args+=("$work/$size.png")
  fi
done
mkdir -p "$(dirname "$out")"
icotool -c -o "$out.tmp" "${args[@]}"
mv "$out.tmp" "$out"
