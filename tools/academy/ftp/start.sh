#!/usr/bin/env bash
# Starts the FTP server of the local academy.
#   tools/academy/ftp/start.sh STATE_DIR
# Builds the tree STATE_DIR/ftp afresh (with the demo files that the demo
# database names, when tools/academy/db/start.sh has run before into the
# same STATE_DIR), then serves it on 127.0.0.1 at a free port for three
# accounts whose passwords are new at every start: A (profile A), B
# (profile B) and default (the default account). Appends the ACADEMY_FTP_*
# lines to STATE_DIR/env and writes the server's pid to STATE_DIR/ftp.pid.
# ACADEMY_TLS=on offers FTP over explicit TLS (AUTH TLS) with the academy's
# certificate (tools/academy/tls/certs.sh STATE_DIR/tls); required refuses a
# login or a data connection in plain; off (the default) is plain FTP.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib.sh"
state=$(academy_state "${1:-}")

if academy_running "$state/ftp.pid"; then
  echo "ftp: already running (pid $(cat "$state/ftp.pid"))"
  exit 0
fi
if [ ! -f "$here/server.py" ]; then
  echo "ftp: $here/server.py is missing" >&2
  exit 1
fi

root="$state/ftp"
log="$state/ftp.log"
portfile="$state/ftp.port"
rm -rf "$root"
rm -f "$portfile"

# The database's coordinates, when it runs in this state folder.
db_args=()
if [ -f "$state/env" ]; then
  db_socket=$( . "$state/env"; echo "${ACADEMY_DB_SOCKET:-}")
  if [ -n "$db_socket" ] && [ -S "$db_socket" ]; then
    db_args=(--socket "$db_socket"
      --db-user "$( . "$state/env"; echo "$ACADEMY_DB_ROOT_USER")"
      --db-password "$( . "$state/env"; echo "$ACADEMY_DB_ROOT_PASSWORD")"
      --db-a "$( . "$state/env"; echo "$ACADEMY_DB_NAME_A")"
      --db-b "$( . "$state/env"; echo "$ACADEMY_DB_NAME_B")")
  fi
fi
"$academy_python" "$here/build_tree.py" --root "$root" "${db_args[@]}"

user_a=A
user_b=B
user_default=default
pw_a=$(academy_secret)
pw_b=$(academy_secret)
pw_default=$(academy_secret)

tls_mode=${ACADEMY_TLS:-off}
tls_args=()
case "$tls_mode" in
off) ;;
on | required)
  bash "$here/../tls/certs.sh" "$state/tls"
  tls_args=(--tls-cert "$state/tls/server.pem" --tls-key "$state/tls/server.key")
  [ "$tls_mode" = on ] || tls_args+=(--tls-required)
  ;;
*) echo "ftp: ACADEMY_TLS is off, on or required, not $tls_mode" >&2; exit 1 ;;
esac

"$academy_python" "$here/server.py" --root "$root" --port 0 --port-file "$portfile" \
  --user "$user_a:$pw_a" --user "$user_b:$pw_b" --user "$user_default:$pw_default" "${tls_args[@]}" \
  </dev/null >"$log" 2>&1 &
pid=$!
if ! academy_wait_port_file "$pid" "$portfile"; then
  echo "ftp: server did not start; see $log" >&2
  kill "$pid" 2>/dev/null || true
  exit 1
fi
echo "$pid" >"$state/ftp.pid"
port=$(cat "$portfile")

# Listening is not enough: wait for the greeting.
if ! "$academy_python" - "$port" <<'PY'
import socket, sys, time
deadline = time.time() + 20
while True:
    try:
        with socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=5) as s:
            if s.recv(512).startswith(b"220"):
                sys.exit(0)
    except OSError:
        pass
    if time.time() > deadline:
        sys.exit(1)
    time.sleep(0.1)
PY
then
  echo "ftp: server does not greet; see $log" >&2
  exit 1
fi

academy_export "$state" ACADEMY_FTP_PORT "$port"
academy_export "$state" ACADEMY_FTP_ROOT "$root"
academy_export "$state" ACADEMY_FTP_USER_A "$user_a"
academy_export "$state" ACADEMY_FTP_PASSWORD_A "$pw_a"
academy_export "$state" ACADEMY_FTP_USER_B "$user_b"
academy_export "$state" ACADEMY_FTP_PASSWORD_B "$pw_b"
academy_export "$state" ACADEMY_FTP_DEFAULT_USER "$user_default"
academy_export "$state" ACADEMY_FTP_DEFAULT_PASSWORD "$pw_default"
academy_export "$state" ACADEMY_FTP_TLS "$tls_mode"
if [ "$tls_mode" != off ]; then academy_export "$state" ACADEMY_FTP_TLS_CA "$state/tls/ca.pem"; fi
echo "ftp: FTP on 127.0.0.1:$port, root $root (pid $pid)"
