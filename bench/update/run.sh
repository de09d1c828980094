#!/usr/bin/env bash
# The updater's download of a 100 MB file over loopback from the academy's
# update service, beside curl fetching the same bytes from a local HTTP
# server, in the same run. Prints each tool's throughput (best of 5 runs),
# their ratio (goal: at least 0.8), the time of the signature check that
# follows the download, and the peak memory growth of the download for a
# 10 MB and a 100 MB file (goal: the same, memory does not grow with the file).
# Usage: bench/update/run.sh [BUILD_DIR]      (default: build)
set -euo pipefail

src=$(cd "$(dirname "$0")/../.." && pwd)
. "$src/bench/lib.sh"
bench_options 1 "$@"
bench_build_dir "${1:-$src/build}"
build=$(cd "${1:-$src/build}" && pwd)
py=/usr/bin/python3
runs=5

cmake --build "$build" --target bench_update_download mw-sign >/dev/null
bench=$(find "$build" -type f -name bench_update_download -perm -u+x | head -n1)
sign=$(find "$build" -type f -name mw-sign -perm -u+x | head -n1)

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

marker="--b3nchmk--"
mkdir -p "$work/files/big" "$work/files/small"
"$sign" keygen "$work/secret.key" >"$work/public"
public=$(cat "$work/public")
head -c 100000000 /dev/urandom >"$work/big.bin"
head -c 10000000 /dev/urandom >"$work/small.bin"
"$sign" sign "$work/secret.key" "$work/big.bin" "$work/files/big/merrowindstu.exe" 1.0
"$sign" sign "$work/secret.key" "$work/small.bin" "$work/files/small/merrowindstu.exe" 1.0
rm -f "$work/big.bin" "$work/small.bin"

"$py" "$src/tools/academy/update/service.py" --root "$work/files" --marker="$marker" \
  --port 0 --port-file "$work/update.port" &
pids+=($!)
"$py" - "$work/files" "$work/http.port" <<'EOF' &
import functools, http.server, os, sys
class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass
handler = functools.partial(Quiet, directory=sys.argv[1])
srv = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
with open(sys.argv[2] + ".tmp", "w") as f:
    f.write(str(srv.server_address[1]))
os.replace(sys.argv[2] + ".tmp", sys.argv[2])
srv.serve_forever()
EOF
pids+=($!)
for _ in $(seq 1 100); do
  [ -s "$work/update.port" ] && [ -s "$work/http.port" ] && break
  sleep 0.1
done
uport=$(cat "$work/update.port")
hport=$(cat "$work/http.port")

field() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p"; }
best() { sort -g | head -n1; }

curl_times=()
for _ in $(seq 1 $runs); do
  curl_times+=("$(curl -s -o "$work/curl.out" -w '%{time_total}' "http://127.0.0.1:$hport/big/merrowindstu.exe")")
  rm -f "$work/curl.out"
done
size=$(stat -c %s "$work/files/big/merrowindstu.exe")

upd_times=()
for _ in $(seq 1 $runs); do
  line=$("$bench" 127.0.0.1 "$uport" "$marker" big "$work/updater.out")
  upd_times+=("$(echo "$line" | field seconds)")
  big_growth=$(( $(echo "$line" | field rss_peak_kb) - $(echo "$line" | field rss_before_kb) ))
  rm -f "$work/updater.out"
done
line=$("$bench" 127.0.0.1 "$uport" "$marker" small "$work/updater.out")
small_growth=$(( $(echo "$line" | field rss_peak_kb) - $(echo "$line" | field rss_before_kb) ))
rm -f "$work/updater.out"
line=$("$bench" 127.0.0.1 "$uport" "$marker" big "$work/updater.out" "$public")
checked=$(echo "$line" | field seconds)
rm -f "$work/updater.out"

curl_best=$(printf '%s\n' "${curl_times[@]}" | best)
upd_best=$(printf '%s\n' "${upd_times[@]}" | best)
"$py" - "$size" "$curl_best" "$upd_best" "$checked" "$small_growth" "$big_growth" <<'EOF'
import sys
size, curl, upd, checked = int(sys.argv[1]), *map(float, sys.argv[2:5])
small, big = int(sys.argv[5]), int(sys.argv[6])
mb = lambda s: size / s / 1e6
print(f"file: {size} bytes over loopback, best of 5 runs each")
print(f"curl (HTTP, python http.server): {curl:.3f} s  {mb(curl):8.1f} MB/s")
print(f"updater download (update service): {upd:.3f} s  {mb(upd):8.1f} MB/s")
print(f"ratio updater/curl: {mb(upd) / mb(curl):.2f}  (goal >= 0.80)")
print(f"updater download + signature check: {checked:.3f} s (check {checked - upd:.3f} s)")
print(f"peak RSS growth of the download: 10 MB file {small} kB, 100 MB file {big} kB")
EOF
