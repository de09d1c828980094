#!/usr/bin/env bash
# Starts a private MariaDB server for the local academy.
#   tools/academy/db/start.sh STATE_DIR
# Data folder STATE_DIR/db (made afresh), socket STATE_DIR/db/sock, TCP on
# 127.0.0.1 at a free port, server character set euckr. Creates the client
# account 'academy' with a password new at every start and the two academy
# databases with schema and demo data (its dates counted back from
# ACADEMY_DEMO_NOW when set, else from now). Appends the ACADEMY_DB_* lines to
# STATE_DIR/env and writes the server's pid to STATE_DIR/db.pid.
# ACADEMY_TLS=on makes the server offer TLS with the certificate of
# tools/academy/tls/certs.sh (in STATE_DIR/tls), ACADEMY_TLS=required makes
# it refuse TCP sessions without TLS as well (its socket stays open to root);
# off or unset: no TLS. ACADEMY_DB_TLS and ACADEMY_DB_TLS_CA tell the mode
# and the authority's file.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib.sh"
state=$(academy_state "${1:-}")

if academy_running "$state/db.pid"; then
  echo "db: already running (pid $(cat "$state/db.pid"))"
  exit 0
fi

datadir="$state/db"
sock="$datadir/sock"
log="$state/db.log"
# A unix socket path is limited to 107 bytes.
if [ ${#sock} -gt 100 ]; then
  echo "db: state folder path too long for a socket: $sock" >&2
  exit 1
fi

tls_mode=${ACADEMY_TLS:-off}
tls_options=()
case "$tls_mode" in
  off) ;;
  on|required)
    bash "$here/../tls/certs.sh" "$state/tls"
    tls_options=(--ssl-cert="$state/tls/server.pem" --ssl-key="$state/tls/server.key" --ssl-ca="$state/tls/ca.pem")
    [ "$tls_mode" = required ] && tls_options+=(--require-secure-transport=ON)
    ;;
  *)
    echo "db: ACADEMY_TLS must be off, on or required, not '$tls_mode'" >&2
    exit 1
    ;;
esac

rm -rf "$datadir" "$state/db-tmp"
# The server's temporary files in a folder of its own: in the shared /tmp,
# servers started side by side (the tests run several) have been seen to
# lose them ("Error on delete of '/tmp/#sql-temptable-...'").
mkdir -p "$datadir" "$state/db-tmp"
: >"$log"
user=$(id -un)

mariadb-install-db --no-defaults --datadir="$datadir" --tmpdir="$state/db-tmp" --user="$user" \
  --auth-root-authentication-method=normal --skip-test-db \
  >>"$log" 2>&1

root=(mariadb --no-defaults --socket="$sock" -uroot)

pid=
port=
# Another program may take the free port between the probe and the bind;
# then the server ends at once and the next round tries another port.
for _ in 1 2 3 4 5; do
  port=$(academy_free_port)
  mariadbd --no-defaults --datadir="$datadir" --tmpdir="$state/db-tmp" --socket="$sock" \
    --port="$port" --bind-address=127.0.0.1 --user="$user" \
    --character-set-server=euckr --collation-server=euckr_korean_ci \
    --skip-name-resolve --skip-log-bin --innodb-buffer-pool-size=256M \
    --pid-file="$datadir/mariadbd.pid" --log-error="$log" "${tls_options[@]}" \
    </dev/null >>"$log" 2>&1 &
  pid=$!
  up=0
  for _ in $(seq 1 600); do
    if ! kill -0 "$pid" 2>/dev/null; then
      break
    fi
    if "${root[@]}" -e 'select 1' >/dev/null 2>&1; then
      up=1
      break
    fi
    sleep 0.1
  done
  if [ "$up" -eq 1 ]; then
    break
  fi
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  pid=
done
if [ -z "$pid" ]; then
  echo "db: MariaDB did not start; see $log" >&2
  exit 1
fi
echo "$pid" >"$state/db.pid"

db_user=academy
db_password=$(academy_secret)
db_a=academy_a
db_b=academy_b

# The client account may read and write rows, nothing more: the client never
# deletes rows or changes tables. Root stays on loopback without a password
# for the test fixtures.
"${root[@]}" <<SQL
CREATE USER IF NOT EXISTS 'root'@'127.0.0.1' IDENTIFIED BY '';
GRANT ALL PRIVILEGES ON *.* TO 'root'@'127.0.0.1' WITH GRANT OPTION;
CREATE USER '$db_user'@'127.0.0.1' IDENTIFIED BY '$db_password';
CREATE USER '$db_user'@'localhost' IDENTIFIED BY '$db_password';
CREATE DATABASE $db_a CHARACTER SET euckr COLLATE euckr_korean_ci;
CREATE DATABASE $db_b CHARACTER SET euckr COLLATE euckr_korean_ci;
GRANT SELECT, INSERT, UPDATE ON $db_a.* TO '$db_user'@'127.0.0.1', '$db_user'@'localhost';
GRANT SELECT, INSERT, UPDATE ON $db_b.* TO '$db_user'@'127.0.0.1', '$db_user'@'localhost';
SQL

"${root[@]}" "$db_a" <"$here/schema.sql"
"${root[@]}" "$db_b" <"$here/schema.sql"
# The demo file is UTF-8; the server converts it into the tables' euckr.
# ACADEMY_DEMO_NOW ("YYYY-MM-DD hh:mm:ss") fixes the moment the demo's
# dates are counted back from (else the start's).
demo_now=${ACADEMY_DEMO_NOW:-}
if [ -n "$demo_now" ] && ! [[ "$demo_now" =~ ^[0-9]{4}-[0-9]{2}-[0-9]{2}\ [0-9]{2}:[0-9]{2}:[0-9]{2}$ ]]; then
  echo "db: ACADEMY_DEMO_NOW must read YYYY-MM-DD hh:mm:ss, not '$demo_now'" >&2
  exit 1
fi
{
  if [ -n "$demo_now" ]; then echo "SET @demo_now = '$demo_now';"; fi
  cat "$here/demo.sql"
} | "${root[@]}" --default-character-set=utf8mb4

academy_export "$state" ACADEMY_DB_HOST 127.0.0.1
academy_export "$state" ACADEMY_DB_PORT "$port"
academy_export "$state" ACADEMY_DB_SOCKET "$sock"
academy_export "$state" ACADEMY_DB_ROOT_USER root
academy_export "$state" ACADEMY_DB_ROOT_PASSWORD ""
academy_export "$state" ACADEMY_DB_USER "$db_user"
academy_export "$state" ACADEMY_DB_PASSWORD "$db_password"
academy_export "$state" ACADEMY_DB_NAME_A "$db_a"
academy_export "$state" ACADEMY_DB_NAME_B "$db_b"
academy_export "$state" ACADEMY_DB_TLS "$tls_mode"
if [ "$tls_mode" != off ]; then
  academy_export "$state" ACADEMY_DB_TLS_CA "$state/tls/ca.pem"
fi
echo "db: MariaDB on 127.0.0.1:$port (pid $pid, TLS $tls_mode)"
