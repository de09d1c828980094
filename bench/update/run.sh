#!/usr/bin/env bash
# The updater's download of a 100 MB file over loopback from the academy's
# update service, beside curl fetching the same bytes from a local HTTP
# server, in the same run, the two taking turns. Prints each tool's
# throughput, the ratio of each pair's times (median, spread and number of
# pairs; goal: at least 1.0), the time of the signature check that follows
# the download, and the peak memory growth of the download for a 10 MB and a
# 100 MB file (goal: the same, memory does not grow with the file).
# Usage: bench/update/run.sh [BUILD_DIR] [PAIRS]
#   BUILD_DIR  the CMake build folder (default: build)
#   PAIRS      pairs of downloads (default: 11)
# MW_BENCH_UPDATE_DOWNLOAD names another build's bench_update_download to
# put beside the same curl.
set -euo pipefail

src=$(cd "$(dirname "$0")/../.." && pwd)
. "$src/bench/lib.sh"
bench_options 2 "$@"
bench_build_dir "${1:-$src/build}"
build=$(cd "${1:-$src/build}" && pwd)
py=/usr/bin/python3
pairs="${2:-11}"
bench_count PAIRS "$pairs"

cmake --build "$build" --target bench_update_download mw-sign >/dev/null
bench=${MW_BENCH_UPDATE_DOWNLOAD:-$(find "$build" -type f -name bench_update_download -perm -u+x | head -n1)}
[ -x "$bench" ] || bench_fail "no program $bench"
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
# The HTTP server hands the file to the system in one call (sendfile), as
# the update service does, so that the two downloads differ in their clients.
"$py" - "$work/files" "$work/http.port" <<'EOF' &
import http.server, os, sys
root = os.path.realpath(sys.argv[1])
class Files(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"
    def log_message(self, *args):
        pass
    def do_GET(self):
        path = os.path.realpath(os.path.join(root, self.path.lstrip("/")))
        if not path.startswith(root + os.sep) or not os.path.isfile(path):
            self.send_error(404)
            return
        with open(path, "rb") as f:
            size = os.fstat(f.fileno()).st_size
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(size))
            self.end_headers()
            self.wfile.flush()
            self.connection.sendfile(f, 0, size)
srv = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Files)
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

# The two downloads take turns, each pair in the other order than the one
# before, so that a busy moment of the machine hits them alike; each pair
# gives one ratio.
"$py" - "$pairs" "$bench" "$uport" "$marker" "$hport" "$work" <<'EOF'
import os, statistics, subprocess, sys
pairs, bench, uport, marker, hport, work = sys.argv[1:7]
pairs = int(pairs)
url = f"http://127.0.0.1:{hport}/big/merrowindstu.exe"
out = os.path.join(work, "download.out")
size = os.path.getsize(os.path.join(work, "files", "big", "merrowindstu.exe"))
def curl():
    t = subprocess.run(["curl", "-sf", "-o", out, "-w", "%{time_total}", url], check=True,
                       capture_output=True, text=True).stdout
    got = os.path.getsize(out)
    os.remove(out)
    if got != size:
        raise SystemExit(f"curl fetched {got} of {size} bytes")
    return float(t)
def updater():
    line = subprocess.run([bench, "127.0.0.1", uport, marker, "big", out], check=True,
                          capture_output=True, text=True).stdout
    # Without a key to check it against, the updater keeps no file.
    if os.path.exists(out):
        os.remove(out)
    return float(line.split("seconds=")[1].split()[0])
curl(); updater()  # the file in the page cache, both programs loaded once
ratios, curls, upds = [], [], []
for i in range(pairs):
    if i % 2 == 0:
        c = curl(); u = updater()
    else:
        u = updater(); c = curl()
    curls.append(c); upds.append(u); ratios.append(c / u)
mb = lambda s: size / s / 1e6
print(f"file: {size} bytes over loopback, {pairs} pairs taking turns (medians, min-max)")
print(f"curl (HTTP, sendfile):             {statistics.median(curls):.3f} s  "
      f"{mb(statistics.median(curls)):7.1f} MB/s ({mb(max(curls)):.0f}-{mb(min(curls)):.0f})")
print(f"updater download (update service): {statistics.median(upds):.3f} s  "
      f"{mb(statistics.median(upds)):7.1f} MB/s ({mb(max(upds)):.0f}-{mb(min(upds)):.0f})")
print(f"ratio updater/curl: {statistics.median(ratios):.2f} ({min(ratios):.2f}-{max(ratios):.2f}, "
      f"{pairs} pairs; goal >= 1.00)")
EOF

line=$("$bench" 127.0.0.1 "$uport" "$marker" big "$work/updater.out")
big_growth=$(( $(echo "$line" | field rss_peak_kb) - $(echo "$line" | field rss_before_kb) ))
plain=$(echo "$line" | field seconds)
rm -f "$work/updater.out"
line=$("$bench" 127.0.0.1 "$uport" "$marker" small "$work/updater.out")
small_growth=$(( $(echo "$line" | field rss_peak_kb) - $(echo "$line" | field rss_before_kb) ))
rm -f "$work/updater.out"
line=$("$bench" 127.0.0.1 "$uport" "$marker" big "$work/updater.out" "$public")
checked=$(echo "$line" | field seconds)
rm -f "$work/updater.out"
"$py" - "$plain" "$checked" "$small_growth" "$big_growth" <<'EOF'
import sys
plain, checked = map(float, sys.argv[1:3])
print(f"updater download + signature check: {checked:.3f} s (check about {checked - plain:.3f} s)")
print(f"peak RSS growth of the download: 10 MB file {sys.argv[3]} kB, 100 MB file {sys.argv[4]} kB")
EOF
