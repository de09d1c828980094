#!/usr/bin/env bash
# An evening at the academy: N students at once, each a copy of the program's
# core without windows (academy_student: the same statements, FTP sessions,
# transfer job and size check, retry rules), against a MariaDB and a vsftpd
# of this run's own on loopback. Each student logs in, then twice records
# (a generated 30-120 s WAVE file in the recorder's format), saves (upload
# "dataup", size check, the day's record), reads homework list page 1,
# materials page 1 and both message lists, with exponential think times.
# The evening is compressed 30 times: arrivals uniform over WINDOW seconds
# (default 40: 20 minutes), think times with a mean of 2 s (1 minute), the
# recording clock runs 1/30 of the recording's length; the servers' work per
# request is not compressed, so N students here ask what 30 x N students
# would ask at the same pace of an evening.
# For each point it prints per operation throughput, p50/p95/p99 latency and
# errors by kind; MariaDB's and vsftpd's CPU (/proc/PID/stat) and connection
# peaks (Max_used_connections, Threads_connected, FTP sessions); and whether
# every saved recording is on the server byte for byte with its record and
# every other one still on its student's disk. A point ends when its last
# student ends, at the latest at its hard limit (WINDOW + 80 s), when the
# students still running are stopped and counted as unfinished.
# Usage: bench/academy_load/run.sh [--students N[,N...]] [--default|--tuned|--both]
#                                  [--window S] [--seed N] [--max-connections N]
#                                  [--lines [--nat]] [--compression C] [BUILD_DIR]
#   --students  the load points (default 1,10,50,200,500,1000)
#   --default   Debian's server settings (MariaDB max_connections 151, vsftpd
#               as Debian ships it); the default
#   --tuned     the settings for the load (docs/scaling.md); --both: both,
#               one after the other, and the curves side by side
#   --window    the arrival window in seconds (default 40; 4 is the bell of a
#               class: everybody within two minutes)
#   --max-connections  MariaDB's max_connections, whatever the settings
#   --lines     each student behind a line of his own instead of loopback
#               (lines.py: a third each at 2 Mbit/s up and 150 ms round trip,
#               10 Mbit/s and 60 ms, 50 Mbit/s and 20 ms); an upload then
#               holds its FTP session as long as it would at home: the
#               students' think times and recording clocks are still
#               compressed, their uploads are not. The run goes into a
#               network namespace of its own, where the servers listen on
#               10.99.0.1; the evening lasts longer (steps start until the
#               window + 100 s, the hard limit is the window + 160 s)
#   --nat       (with --lines) every student reaches the servers from one
#               address, as an academy's room behind one router
#   --compression  how many times faster than the academy's evening the
#               students think and record (default 30: a think time of 2 s
#               stands for a minute); the window and the evening's end are
#               in the compressed seconds: with --compression 5 the bell is
#               --window 24, and steps start until 240 s (the evening's
#               20 minutes) after the window, + 60 s with --lines
# Runs as root: it starts vsftpd (installing the Debian package when it is
# missing, without its system service) and adds a throw-away local user,
# mwloadPID, for the FTP account. State: BUILD_DIR/academy_load (made afresh);
# results: BUILD_DIR/academy_load/results.jsonl. Exits 0 when every
# operation of every point ended well and no recording was lost, else 1,
# saying at the end which points failed how. ACADEMY_STUDENT=PATH runs
# that academy_student instead of the build folder's (to set two builds of the
# program's rules side by side).
set -euo pipefail
shopt -s inherit_errexit

src=$(cd "$(dirname "$0")/../.." && pwd)
py=/usr/bin/python3
. "$src/bench/lib.sh"
# academy_free_port, and the servers' programs on PATH.
. "$src/tools/academy/lib.sh"

points=1,10,50,200,500,1000
profiles=(default)
window=40
max_connections=
compression=30
seed=1
build_arg=
lines=
nat=
arguments=("$@")
while [ $# -gt 0 ]; do
  case "$1" in
    -h | --help) bench_usage; exit 0 ;;
    --students)
      [ $# -ge 2 ] || bench_fail "--students needs a list of numbers"
      points=$2
      shift 2
      ;;
    --default) profiles=(default); shift ;;
    --max-connections)
      [ $# -ge 2 ] || bench_fail "--max-connections needs a number"
      bench_count --max-connections "$2"
      max_connections=$2
      shift 2
      ;;
    --tuned) profiles=(tuned); shift ;;
    --lines) lines=1; shift ;;
    --nat) nat=1; shift ;;
    --both) profiles=(default tuned); shift ;;
    --window)
      [ $# -ge 2 ] || bench_fail "--window needs a number of seconds"
      bench_count --window "$2"
      window=$2
      shift 2
      ;;
    --compression)
      [ $# -ge 2 ] || bench_fail "--compression needs a number"
      bench_count --compression "$2"
      compression=$2
      shift 2
      ;;
    --seed)
      [ $# -ge 2 ] || bench_fail "--seed needs a number"
      bench_count --seed "$2"
      seed=$2
      shift 2
      ;;
    -*) bench_fail "unknown option: $1" ;;
    *)
      [ -z "$build_arg" ] || bench_fail "too many arguments ($1)"
      build_arg=$1
      shift
      ;;
  esac
done
IFS=, read -r -a point_list <<<"$points"
[ ${#point_list[@]} -gt 0 ] || bench_fail "--students needs at least one number"
for n in "${point_list[@]}"; do bench_count --students "$n"; done
bench_build_dir "${build_arg:-$src/build}"
build=$(cd "${build_arg:-$src/build}" && pwd)
[ -z "$nat" ] || [ -n "$lines" ] || bench_fail "--nat goes with --lines"
# The evening's 20 minutes after the window, and the hard limit 40 s after
# that; behind lines a minute more for the last uploads.
session_ms=$((1200000 / compression))
if [ -n "$lines" ]; then session_ms=$((session_ms + 60000)); fi
hard=$((window + session_ms / 1000 + 40))
think=$("$py" -c "print(60 / $compression)")
# A name of this run's own, so that two runs (of two clones) do not share it.
user=mwload$$

if [ "$(id -u)" -ne 0 ]; then
  echo "run.sh needs root (it starts vsftpd and adds the user $user)" >&2
  exit 1
fi
for cmd in mariadb-install-db mariadbd mariadb; do
  command -v "$cmd" >/dev/null || { echo "run.sh: $cmd not found; install it with: bash tools/setup.sh" >&2; exit 1; }
done
bench_vsftpd
if [ -n "$lines" ]; then
  for cmd in unshare nsenter ip tc nft vde_switch wirefilter; do
    command -v "$cmd" >/dev/null || { echo "run.sh: $cmd not found; install it with: bash tools/setup.sh" >&2; exit 1; }
  done
  # The servers, the lines and the students in a network namespace of this
  # run's own (unshare execs this shell: the same process, the same user
  # name): nothing of the machine's own network changes.
  if [ "${MW_ACADEMY_LOAD_NS:-}" != "$$" ]; then
    MW_ACADEMY_LOAD_NS=$$ exec unshare --net -- bash "$0" "${arguments[@]}"
  fi
  host=10.99.0.1
else
  host=127.0.0.1
fi

bench_program ACADEMY_STUDENT academy_student bench/academy_load/academy_student
built=$program

# Each student is a process of its own; the servers hold one descriptor per
# connection: the most this shell may give.
ulimit -n "$(ulimit -Hn)"

state=$build/academy_load
outside_root=
db_pid=
ftp_pid=
made_user=
lines_pid=
cleanup() {
  stop_servers
  # lines.py ends what it started (the namespaces, switches and wires).
  if [ -n "$lines_pid" ]; then kill "$lines_pid" 2>/dev/null || true; wait "$lines_pid" 2>/dev/null || true; fi
  if [ -n "$made_user" ]; then userdel "$user" 2>/dev/null || true; fi
  # The recordings of the last point and the data folder are gigabytes; the
  # results and the servers' logs stay.
  rm -rf "$state/students" "$state/ftp" "$state/db" "$state/academy_student" "$state/servers.conf" \
    "$state/point.conf" "$state/lines"
  if [ -n "$outside_root" ]; then rm -rf "$outside_root"; fi
}
stop_servers() {
  if [ -n "$ftp_pid" ]; then kill "$ftp_pid" 2>/dev/null || true; wait "$ftp_pid" 2>/dev/null || true; ftp_pid=; fi
  if [ -n "$db_pid" ]; then kill "$db_pid" 2>/dev/null || true; wait "$db_pid" 2>/dev/null || true; db_pid=; fi
}
trap cleanup EXIT
rm -rf "$state"
mkdir -p "$state"
chmod 755 "$state"
# A copy, so that a build during the run does not change the students.
student=$state/academy_student
cp "$built" "$student"
results=$state/results.jsonl
: >"$results"

if id "$user" >/dev/null 2>&1; then
  echo "user $user already exists (left by an interrupted run?); remove it with: userdel $user" >&2
  exit 1
fi
# The FTP account's home, where vsftpd changes directory as that user: in
# the state folder when the user can reach it, else (a clone in /root,
# whose mode is 700) in a folder of its own under /var/tmp, removed at the
# end like the state folder's.
ftp_root=$state/ftp
outside_root=
useradd -M -d "$ftp_root" -s /bin/bash "$user"
made_user=1
mkdir -p "$ftp_root"
if ! runuser -u "$user" -- test -x "$ftp_root" 2>/dev/null; then
  outside_root=$(mktemp -d /var/tmp/mw-academy-load.XXXXXX)
  chmod 755 "$outside_root"
  rmdir "$ftp_root"
  ftp_root=$outside_root/ftp
  usermod -d "$ftp_root" "$user"
  echo "the FTP account cannot reach $state (a folder on the way is closed to other users): its files are in $ftp_root"
fi
mkdir -p "$ftp_root/public_html/academy_2/appstu" "$state/empty"
ftp_password=$(head -c 18 /dev/urandom | base64 | tr -d '/+=')
chown -R "$user:" "$ftp_root"
db_password=$(head -c 18 /dev/urandom | base64 | tr -d '/+=')

max_students=0
for n in "${point_list[@]}"; do [ "$n" -gt "$max_students" ] && max_students=$n; done

lines_map=
if [ -n "$lines" ]; then
  # The lines of the largest point; a smaller one uses its first students'.
  lines_map=$state/lines/map
  coproc LINES { "$py" "$src/bench/academy_load/lines.py" --students "$max_students" --state "$state/lines" \
    --server "$host" --map "$lines_map" ${nat:+--nat 10.98.0.1} 2>"$state/lines.log"; }
  lines_pid=$LINES_PID
  read -r said <&"${LINES[0]}" || { echo "the lines were not made; see $state/lines.log" >&2; exit 1; }
  echo "== $said${nat:+; every student reaches the servers from one address}"
fi

# start_db PROFILE: a fresh MariaDB with the schema and the students' rows.
start_db() {
  local datadir=$state/db sock=$state/db/sock settings
  rm -rf "$datadir"
  mkdir -p "$datadir"
  mariadb-install-db --no-defaults --datadir="$datadir" --user=root --auth-root-authentication-method=normal \
    --skip-test-db >"$state/db-install.log" 2>&1
  if [ "$1" = tuned ]; then
    # See docs/scaling.md: room for every student's connection at the peak,
    # a thread pool instead of a thread per connection, no reverse lookups.
    settings=(--max-connections=3000 --thread-handling=pool-of-threads --thread-pool-size=15
      --thread-pool-max-threads=3000 --back-log=3000 --skip-name-resolve --max-connect-errors=1000000
      --innodb-buffer-pool-size=1G)
  else
    # Debian's 50-server.cnf; everything else (max_connections 151, ...) is
    # the server's compiled default.
    settings=(--character-set-server=utf8mb4 --collation-server=utf8mb4_general_ci --expire-logs-days=10)
  fi
  if [ -n "$max_connections" ]; then settings+=(--max-connections="$max_connections"); fi
  db_port=$(academy_free_port)
  mariadbd --no-defaults --datadir="$datadir" --socket="$sock" --port="$db_port" --bind-address="$host" \
    --user=root --pid-file="$datadir/mariadbd.pid" --log-error="$state/db.log" "${settings[@]}" \
    </dev/null >>"$state/db.log" 2>&1 &
  db_pid=$!
  for _ in $(seq 1 300); do
    mariadb --no-defaults --socket="$sock" -uroot -e 'select 1' >/dev/null 2>&1 && break
    kill -0 "$db_pid" 2>/dev/null || { echo "MariaDB did not start; see $state/db.log" >&2; exit 1; }
    sleep 0.1
  done
  root=(mariadb --no-defaults --socket="$sock" -uroot)
  "${root[@]}" <<SQL
CREATE DATABASE academy_load CHARACTER SET euckr COLLATE euckr_korean_ci;
CREATE USER 'academy'@'127.0.0.1' IDENTIFIED BY '$db_password';
CREATE USER 'academy'@'localhost' IDENTIFIED BY '$db_password';
CREATE USER 'academy'@'10.%' IDENTIFIED BY '$db_password';
GRANT SELECT, INSERT, UPDATE ON academy_load.* TO 'academy'@'127.0.0.1', 'academy'@'localhost', 'academy'@'10.%';
SQL
  "${root[@]}" academy_load <"$src/tools/academy/db/schema.sql"
  bench_academy_seed "$max_students" | "${root[@]}" academy_load
}

# start_ftp PROFILE: vsftpd as Debian ships it, in standalone mode on
# the servers' address, with the changes an academy's upload server needs.
start_ftp() {
  local conf=$state/vsftpd.conf
  # Every session logs in, and the check of the password is most of what a
  # session costs the server: Debian hashes with yescrypt (tens of
  # milliseconds of CPU by design); the tuned account with SHA-512.
  if [ "$1" = tuned ]; then
    echo "$user:$ftp_password" | chpasswd -c SHA512
  else
    echo "$user:$ftp_password" | chpasswd
  fi
  ftp_port=$(academy_free_port)
  cat >"$conf" <<EOF
listen=YES
listen_ipv6=NO
listen_address=$host
listen_port=$ftp_port
background=NO
anonymous_enable=NO
local_enable=YES
dirmessage_enable=YES
use_localtime=YES
xferlog_enable=YES
xferlog_file=$state/vsftpd-xfer.log
connect_from_port_20=YES
pam_service_name=vsftpd
ssl_enable=NO
write_enable=YES
local_umask=022
chroot_local_user=YES
allow_writeable_chroot=YES
secure_chroot_dir=$state/empty
seccomp_sandbox=NO
isolate=NO
isolate_network=NO
EOF
  if [ "$1" = tuned ]; then
    # Debian's binary refuses a 51st session from one address and a 2001st
    # session in all (its compiled defaults, whatever the manual page says).
    cat >>"$conf" <<EOF
max_per_ip=0
max_clients=0
xferlog_enable=NO
EOF
  fi
  "$vsftpd" "$conf" >"$state/vsftpd.log" 2>&1 &
  ftp_pid=$!
  for _ in $(seq 1 100); do
    "$py" -c "import socket; socket.create_connection(('$host', $ftp_port), 0.2).close()" 2>/dev/null && break
    kill -0 "$ftp_pid" 2>/dev/null || { echo "vsftpd did not start; see $state/vsftpd.log" >&2; exit 1; }
    sleep 0.1
  done
}

for profile in "${profiles[@]}"; do
  start_db "$profile"
  start_ftp "$profile"
  config=$state/servers.conf
  cat >"$config" <<EOF
db_host=$host
db_port=$db_port
db_user=academy
db_password=$db_password
db_name=academy_load
ftp_host=$host
ftp_port=$ftp_port
ftp_user=$user
ftp_password=$ftp_password
academy=2
remote_root=/public_html/academy_2
EOF
  chmod 600 "$config"
  echo "== $profile settings: MariaDB $(mariadbd --version | awk '{print $3}') max_connections" \
    "$(mariadb --no-defaults --socket="$state/db/sock" -uroot -N -B -e 'select @@max_connections')," \
    "thread_handling $(mariadb --no-defaults --socket="$state/db/sock" -uroot -N -B -e 'select @@thread_handling');" \
    "vsftpd password hash $(getent shadow "$user" | cut -d'$' -f2 | sed 's/^y$/yescrypt/; s/^6$/SHA-512/')," \
    "$(sed -n 's/^\(max_clients\|max_per_ip\)=/\1 /p' "$state/vsftpd.conf" | paste -sd, - | sed 's/^$/max_clients 2000, max_per_ip 50 (compiled in)/')"
  "$py" "$src/bench/academy_load/conduct.py" --state "$state" --student "$student" --config "$config" \
    --profile "$profile" --ftp-root "$ftp_root" --remote-root /public_html/academy_2 --mariadb "$(command -v mariadb)" \
    --db-socket "$state/db/sock" --results "$results" --db-pid "$db_pid" --ftp-pid "$ftp_pid" --db-port "$db_port" \
    --ftp-port "$ftp_port" --seed "$seed" --recordings 2 --session-ms "$session_ms" --window "$window" --hard "$hard" \
    --think "$think" --compression "$compression" ${lines_map:+--lines "$lines_map"} "${point_list[@]}"
  stop_servers
done
# The curve, then whether every operation ended well: the status is 1 when
# any failed or any recording was lost (the last lines say where).
"$py" "$src/bench/academy_load/report.py" "$results"
