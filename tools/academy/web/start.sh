#!/usr/bin/env bash
# Starts the web server of the local academy (play page of recordings,
# update notes) on 127.0.0.1 at a free port.
#   tools/academy/web/start.sh STATE_DIR
# Serves the recordings of the FTP tree STATE_DIR/ftp. Appends
# ACADEMY_WEB_PORT and ACADEMY_WEB_URL to STATE_DIR/env and writes the
# server's pid to STATE_DIR/web.pid.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib.sh"
state=$(academy_state "${1:-}")

if academy_running "$state/web.pid"; then
  echo "web: already running (pid $(cat "$state/web.pid"))"
  exit 0
fi

log="$state/web.log"
portfile="$state/web.port"
rm -f "$portfile"
mkdir -p "$state/ftp"

"$academy_python" "$here/server.py" --ftp-root "$state/ftp" --port 0 --port-file "$portfile" \
  </dev/null >"$log" 2>&1 &
pid=$!
if ! academy_wait_port_file "$pid" "$portfile"; then
  echo "web: server did not start; see $log" >&2
  kill "$pid" 2>/dev/null || true
  exit 1
fi
echo "$pid" >"$state/web.pid"
port=$(cat "$portfile")
url="http://127.0.0.1:$port/"

if ! "$academy_python" - "$url" <<'PY'
import sys, time, urllib.request
# No proxy: the server is on loopback.
opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
deadline = time.time() + 20
while True:
    try:
        with opener.open(sys.argv[1] + "updatetext2.html", timeout=5) as r:
            if r.status == 200:
                sys.exit(0)
    except OSError:
        pass
    if time.time() > deadline:
        sys.exit(1)
    time.sleep(0.1)
PY
then
  echo "web: server does not answer; see $log" >&2
  exit 1
fi

academy_export "$state" ACADEMY_WEB_PORT "$port"
academy_export "$state" ACADEMY_WEB_URL "$url"
echo "web: $url (pid $pid)"
