#!/usr/bin/env bash
# The academy's servers as a cluster, and a fault in the middle of the
# evening: N simulated students (bench/academy_load's academy_student, the
# program's core without windows) against a three-node MariaDB Galera
# cluster and two vsftpd servers over one shared folder, each server in a
# network namespace of its own on a bridge of this run's own, all behind one
# HAProxy (TCP mode) in a namespace of its own.
#
#   db1 db2 db3   Galera, wsrep_sync_wait=1; the balancer sends every
#                 connection to one node (db1), the others are its backups
#                 in order; a node is taken out when MariaDB's handshake
#                 fails (mysql-check) or when its agent (port 9200) says it
#                 is not Synced (a node cut off from the others still
#                 answers the handshake)
#   ftp1 ftp2     vsftpd, one home folder for both; the control connection
#                 goes to either (leastconn, tcp check); PASV names the
#                 balancer's address and each server has its own passive
#                 range, which the balancer forwards to that server only
#                 (the program connects its data connection to the control
#                 connection's host, whatever the reply names)
#
# Faults (one run each; all of them, one after the other, by default):
#   none          the baseline
#   db-kill       the node behind the balancer killed (SIGKILL) at the
#                 busiest second, started again 15 s later (it rejoins by IST)
#   db-partition  the node behind the balancer cut off from its peers by
#                 nftables in its namespace for 20 s (the balancer still
#                 reaches it)
#   ftp-kill      an FTP server killed (SIGKILL, with its sessions) while an
#                 upload runs on it, started again 15 s later
#   lb-restart    HAProxy stopped and started again
# The busiest second is the second of the baseline's evening with the most
# saves under way (measured by the none run, kept in the state folder; an
# estimate from the arrival window until then).
#
# For each run it prints the recordings made, saved (on the server byte for
# byte, named in exactly one slot), not saved (still on the student's disk,
# where the unsaved list offers them), lost and written twice; the messages
# the students were shown, by kind; the p95 save time before, during and
# after the fault; then one table of all runs. It ends by itself: each run
# at the latest WINDOW + 80 s after its first arrival, the whole at the
# limit it prints at its start; whatever it started (servers, namespaces,
# bridge, the throw-away FTP user) is removed on exit, also when
# interrupted.
#
# Usage: bench/academy_cluster/run.sh [none|db-kill|db-partition|ftp-kill|lb-restart|all]
#                                     [--students N] [--window S] [--seed N] [BUILD_DIR]
#   --students  simulated students (default 120)
#   --window    their arrival window in seconds (default 40)
# Needs root; installs haproxy, galera-4, mariadb-server, vsftpd, nftables
# and rsync from Debian's archive when missing (without starting their
# services). Exits 0 when no recording was lost or written twice in any run.
# State: BUILD_DIR/academy_cluster; results: BUILD_DIR/academy_cluster/results.jsonl.
set -euo pipefail
shopt -s inherit_errexit

src=$(cd "$(dirname "$0")/../.." && pwd)
. "$src/bench/lib.sh"

faults_all=(none db-kill db-partition ftp-kill lb-restart)
faults=()
students=120
window=40
seed=1
build_arg=
while [ $# -gt 0 ]; do
  case "$1" in
    -h | --help) bench_usage; exit 0 ;;
    none | db-kill | db-partition | ftp-kill | lb-restart) faults+=("$1"); shift ;;
    all) faults+=("${faults_all[@]}"); shift ;;
    --students | --window | --seed)
      [ $# -ge 2 ] || bench_fail "$1 needs a number"
      bench_count "$1" "$2"
      case "$1" in --students) students=$2 ;; --window) window=$2 ;; --seed) seed=$2 ;; esac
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
[ ${#faults[@]} -gt 0 ] || faults=("${faults_all[@]}")
bench_build_dir "${build_arg:-$src/build}"
build=$(cd "${build_arg:-$src/build}" && pwd)
hard=$((window + 80))
py=/usr/bin/python3

if [ "$(id -u)" -ne 0 ]; then
  echo "run.sh needs root (network namespaces, servers, a throw-away FTP user)" >&2
  exit 1
fi
bench_packages haproxy galera-4 mariadb-server mariadb-client vsftpd nftables iproute2 rsync lsof
vsftpd=$(command -v vsftpd || echo /usr/sbin/vsftpd)
haproxy=$(command -v haproxy || echo /usr/sbin/haproxy)
galera=/usr/lib/galera/libgalera_smm.so
[ -f "$galera" ] || { echo "run.sh: $galera not found (Debian's galera-4)" >&2; exit 1; }

bench_program ACADEMY_STUDENT academy_student bench/academy_load/academy_student
built=$program

# The whole run's own limit: the set-up, each run's hard limit and the wait
# for the cluster between runs.
limit=$((240 + ${#faults[@]} * (hard + 120)))
echo "academy_cluster: faults ${faults[*]}; $students students over $window s; ends within $limit s"
ulimit -n "$(ulimit -Hn)"

# Names and addresses of this run's own, so that two runs do not meet: the
# third byte of 10.231.X.0/24 from the process id, a free one.
net=
for k in $(seq 0 249); do
  x=$(((($$ + k) % 250) + 1))
  if ! ip -br addr | grep -q "10\.231\.$x\."; then net=10.231.$x; break; fi
done
[ -n "$net" ] || { echo "run.sh: no free 10.231.X.0/24" >&2; exit 1; }
tag=mwc${net##*.}
bridge=${tag}br
lb_ip=$net.10
declare -A ip_of=([lb]=$net.10 [db1]=$net.11 [db2]=$net.12 [db3]=$net.13 [ftp1]=$net.21 [ftp2]=$net.22)
hosts=(lb db1 db2 db3 ftp1 ftp2)
dbs=(db1 db2 db3)
ftps=(ftp1 ftp2)
declare -A pasv_min=([ftp1]=50000 [ftp2]=50100)
user=mwclus$$

state=$build/academy_cluster
made_user=
conductor=
made_net=
watchdog=

ns() { echo "$tag-$1"; }
in_ns() {
  local host=$1
  shift
  ip netns exec "$(ns "$host")" "$@"
}

# descendants PID: the processes below PID (a vsftpd's sessions).
descendants() {
  local p
  for p in $(ps -o pid= --ppid "$1" 2>/dev/null); do
    echo "$p"
    descendants "$p"
  done
}
# The servers' process ids, one file each under $state/pids (a fault's
# restart and the clean-up read the same files).
pids=
track() {
  echo "$2" >"$pids/$1"
  disown "$2"
}
pid_of() { cat "$pids/$1" 2>/dev/null || true; }
# stop NAME [SIGNAL]: ends the server NAME started, and what it started.
stop() {
  local name=$1 sig=${2:-TERM} pid kids
  pid=$(pid_of "$name")
  [ -n "$pid" ] || return 0
  kids=$(descendants "$pid" || true)
  kill -"$sig" "$pid" 2>/dev/null || true
  # shellcheck disable=SC2086
  [ -z "$kids" ] || kill -"$sig" $kids 2>/dev/null || true
  for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$pid" 2>/dev/null || true
  # shellcheck disable=SC2086
  [ -z "$kids" ] || kill -KILL $kids 2>/dev/null || true
  { wait "$pid"; } 2>/dev/null || true
  rm -f "$pids/$name"
}

cleanup() {
  set +e
  trap - EXIT INT TERM
  if [ -n "$watchdog" ]; then kill "$watchdog" 2>/dev/null; wait "$watchdog" 2>/dev/null; fi
  if [ -n "$conductor" ]; then kill "$conductor" 2>/dev/null; wait "$conductor" 2>/dev/null; fi
  if [ -n "$pids" ]; then for f in "$pids"/*; do [ -e "$f" ] && stop "$(basename "$f")" KILL; done; fi
  if [ -n "$made_net" ]; then
    for h in "${hosts[@]}"; do ip netns del "$(ns "$h")" 2>/dev/null; done
    ip link del "$bridge" 2>/dev/null
  fi
  if [ -n "$made_user" ]; then userdel "$user" 2>/dev/null; fi
  # The recordings and the data folders are gigabytes; the results and the
  # servers' logs stay.
  rm -rf "$state/students" "$state/ftp" "$state"/db?/data "$state/academy_student" "$state/servers.conf" \
    "$state/point.conf"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

busiest_file=$build/academy_cluster-busiest
rm -rf "$state"
mkdir -p "$state/pids"
chmod 755 "$state"
pids=$state/pids
student=$state/academy_student
cp "$built" "$student"
results=$state/results.jsonl
: >"$results"
(
  trap 'kill "$nap" 2>/dev/null; exit 0' TERM
  sleep "$limit" &
  nap=$!
  wait "$nap"
  echo "academy_cluster: the run's limit of $limit s has passed; stopping" >&2
  kill -TERM $$
) &
watchdog=$!

# --- The network: a bridge, one namespace per server, the host at .1.
made_net=1
ip link add "$bridge" type bridge
ip addr add "$net.1/24" dev "$bridge"
ip link set "$bridge" up
i=0
for h in "${hosts[@]}"; do
  i=$((i + 1))
  ip netns add "$(ns "$h")"
  ip link add "${tag}v$i" type veth peer name eth0 netns "$(ns "$h")"
  ip link set "${tag}v$i" master "$bridge" up
  in_ns "$h" ip addr add "${ip_of[$h]}/24" dev eth0
  in_ns "$h" ip link set eth0 up
  in_ns "$h" ip link set lo up
done

# --- The FTP account: one home for both servers.
if id "$user" >/dev/null 2>&1; then
  echo "user $user already exists (left by an interrupted run?); remove it with: userdel $user" >&2
  exit 1
fi
ftp_root=$state/ftp
useradd -M -d "$ftp_root" -s /bin/bash "$user"
made_user=1
mkdir -p "$ftp_root/public_html/academy_2/appstu" "$state/empty"
if ! runuser -u "$user" -- test -x "$ftp_root" 2>/dev/null; then
  echo "run.sh: the FTP account cannot reach $state (a folder on the way is closed to other users)" >&2
  exit 1
fi
ftp_password=$(head -c 18 /dev/urandom | base64 | tr -d '/+=')
echo "$user:$ftp_password" | chpasswd -c SHA512
chown -R "$user:" "$ftp_root"
db_password=$(head -c 18 /dev/urandom | base64 | tr -d '/+=')

# --- The database nodes.
cluster_address=gcomm://${ip_of[db1]},${ip_of[db2]},${ip_of[db3]}
db_options() {
  local h=$1
  echo --no-defaults --datadir="$state/$h/data" --socket="$state/$h/sock" --port=3306 \
    --bind-address="${ip_of[$h]}" --user=mysql --pid-file="$state/$h/mariadbd.pid" \
    --log-error="$state/$h/error.log" --skip-name-resolve --max-connections=1000 --max-connect-errors=1000000 \
    --thread-handling=pool-of-threads --innodb-buffer-pool-size=128M --innodb-log-file-size=48M \
    --binlog-format=ROW --default-storage-engine=InnoDB --innodb-autoinc-lock-mode=2 \
    --wsrep-on=ON --wsrep-provider="$galera" --wsrep-cluster-name="$tag" --wsrep-cluster-address="$cluster_address" \
    --wsrep-node-address="${ip_of[$h]}" --wsrep-node-name="$h" --wsrep-sst-method=rsync \
    --wsrep-sync-wait=1 --wsrep-slave-threads=2 --wsrep-provider-options="gcache.size=256M"
}
root_sql() {
  local h=$1
  shift
  mariadb --no-defaults --socket="$state/$h/sock" -uroot "$@"
}
wsrep_state() {
  root_sql "$1" -N -B -e "show global status like 'wsrep_local_state'" 2>/dev/null | awk '{print $2}'
}
# start_db HOST [OPTION...]: mariadbd in the host's namespace.
start_db() {
  local h=$1
  shift
  # shellcheck disable=SC2046
  ip netns exec "$(ns "$h")" mariadbd $(db_options "$h") "$@" </dev/null >>"$state/$h/stdout.log" 2>&1 &
  track "$h" $!
}
# wait_synced HOST SECONDS: until the node is Synced (4).
wait_synced() {
  local h=$1 n=$(($2 * 5))
  for _ in $(seq 1 "$n"); do
    [ "$(wsrep_state "$h")" = 4 ] && return 0
    sleep 0.2
  done
  return 1
}
# restart_db HOST: a killed node back, from its own recovered position, so
# that it rejoins by an incremental transfer of what it missed.
restart_db() {
  local h=$1 position
  # shellcheck disable=SC2046
  in_ns "$h" mariadbd $(db_options "$h") --wsrep-recover --log-error="$state/$h/recover.log" </dev/null \
    >/dev/null 2>&1 || true
  position=$(sed -n 's/.*WSREP: Recovered position: *\([^ ]*\).*/\1/p' "$state/$h/recover.log" | tail -1)
  if [ -n "$position" ]; then start_db "$h" --wsrep-start-position="$position"; else start_db "$h"; fi
}

# The nodes run as mysql, as Debian's service does: the state transfer's
# rsync daemon, started as root, would write as nobody.
for h in "${dbs[@]}"; do
  mkdir -p "$state/$h/data"
  chown -R mysql: "$state/$h"
done
if ! runuser -u mysql -- test -x "$state/db1" 2>/dev/null; then
  echo "run.sh: the user mysql cannot reach $state (a folder on the way is closed to other users)" >&2
  exit 1
fi
mariadb-install-db --no-defaults --datadir="$state/db1/data" --user=mysql --auth-root-authentication-method=normal \
  --skip-test-db >"$state/db-install.log" 2>&1
start_db db1 --wsrep-new-cluster
wait_synced db1 60 || { echo "db1 did not start; see $state/db1/error.log" >&2; exit 1; }
root_sql db1 <<SQL
CREATE DATABASE academy_load CHARACTER SET euckr COLLATE euckr_korean_ci;
CREATE USER 'academy'@'$net.%' IDENTIFIED BY '$db_password';
GRANT SELECT, INSERT, UPDATE ON academy_load.* TO 'academy'@'$net.%';
CREATE USER 'haproxy_check'@'$net.%';
SQL
root_sql db1 academy_load <"$src/tools/academy/db/schema.sql"
# Branch 2 of profile B, as bench/academy_load seeds it.
bench_academy_seed "$students" | root_sql db1 academy_load
for h in db2 db3; do
  start_db "$h"
  wait_synced "$h" 120 || { echo "$h did not join; see $state/$h/error.log" >&2; exit 1; }
done

# --- The nodes' agents: "up" while the node is Synced, else "down".
for h in "${dbs[@]}"; do
  ip netns exec "$(ns "$h")" "$py" "$src/bench/academy_cluster/agent.py" --address "${ip_of[$h]}" --port 9200 \
    --mariadb "$(command -v mariadb)" --socket "$state/$h/sock" </dev/null >"$state/$h/agent.log" 2>&1 &
  track "agent-$h" $!
done

# --- The FTP servers.
start_ftp() {
  local h=$1 conf=$state/$1-vsftpd.conf
  cat >"$conf" <<EOF
listen=YES
listen_ipv6=NO
listen_address=${ip_of[$h]}
listen_port=21
background=NO
anonymous_enable=NO
local_enable=YES
use_localtime=YES
xferlog_enable=NO
connect_from_port_20=NO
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
max_per_ip=0
max_clients=0
pasv_enable=YES
pasv_address=$lb_ip
pasv_min_port=${pasv_min[$h]}
pasv_max_port=$((pasv_min[$h] + 99))
EOF
  ip netns exec "$(ns "$h")" "$vsftpd" "$conf" </dev/null >>"$state/$h-vsftpd.log" 2>&1 &
  track "$h" $!
}
for h in "${ftps[@]}"; do start_ftp "$h"; done

# --- The balancer.
cat >"$state/haproxy.cfg" <<EOF
global
  maxconn 8000
  stats socket $state/haproxy.sock mode 600 level admin
defaults
  mode tcp
  timeout connect 3s
  timeout client 90s
  timeout server 90s
  timeout check 2s
  default-server inter 1s fall 2 rise 2
# Every connection to one node, the others its backups in order: writes on
# one node never meet in certification. A node is out when its handshake
# fails or its agent says it is not Synced; its sessions are cut at once.
listen db
  bind $lb_ip:3306
  option mysql-check user haproxy_check post-41
  server db1 ${ip_of[db1]}:3306 check agent-check agent-port 9200 agent-inter 1s on-marked-down shutdown-sessions
  server db2 ${ip_of[db2]}:3306 check agent-check agent-port 9200 agent-inter 1s on-marked-down shutdown-sessions backup
  server db3 ${ip_of[db3]}:3306 check agent-check agent-port 9200 agent-inter 1s on-marked-down shutdown-sessions backup
listen ftp
  bind $lb_ip:21
  balance leastconn
  server ftp1 ${ip_of[ftp1]}:21 check
  server ftp2 ${ip_of[ftp2]}:21 check
# The passive ranges: each server's own, to that server only (the port of
# the data connection is the port the client asked for).
listen ftp1-data
  bind $lb_ip:${pasv_min[ftp1]}-$((pasv_min[ftp1] + 99))
  server ftp1 ${ip_of[ftp1]}
listen ftp2-data
  bind $lb_ip:${pasv_min[ftp2]}-$((pasv_min[ftp2] + 99))
  server ftp2 ${ip_of[ftp2]}
EOF
start_lb() {
  ip netns exec "$(ns lb)" "$haproxy" -W -db -f "$state/haproxy.cfg" </dev/null >>"$state/haproxy.log" 2>&1 &
  track lb $!
}
start_lb

# wait_ready SECONDS: every node Synced and seen up by the balancer, both FTP
# servers up.
lb_stat() {
  "$py" - "$state/haproxy.sock" <<'EOF'
import socket, sys
s = socket.socket(socket.AF_UNIX)
s.connect(sys.argv[1])
s.sendall(b"show stat\n")
out = b""
while True:
    b = s.recv(65536)
    if not b:
        break
    out += b
for line in out.decode().splitlines():
    f = line.split(",")
    if len(f) > 17 and f[1] not in ("FRONTEND", "BACKEND", "svname"):
        print(f[0], f[1], f[17])
EOF
}
wait_ready() {
  local n=$(($1 * 2)) up
  for _ in $(seq 1 "$n"); do
    up=$(lb_stat 2>/dev/null | awk '($1=="db"||$1=="ftp") && $3=="UP"' | wc -l)
    [ "$up" = 5 ] && return 0
    sleep 0.5
  done
  lb_stat >&2 || true
  return 1
}
wait_ready 60 || { echo "run.sh: the balancer does not see every server up" >&2; exit 1; }

config=$state/servers.conf
cat >"$config" <<EOF
db_host=$lb_ip
db_port=3306
db_user=academy
db_password=$db_password
db_name=academy_load
ftp_host=$lb_ip
ftp_port=21
ftp_user=$user
ftp_password=$ftp_password
academy=2
remote_root=/public_html/academy_2
EOF
chmod 600 "$config"
echo "cluster: MariaDB $(mariadbd --version | awk '{print $3}') x3 (Galera $(root_sql db1 -N -B \
  -e "show global status like 'wsrep_provider_version'" | awk '{print $2}')), vsftpd x2, $("$haproxy" -v | head -1 | awk '{print $1, $3}')"

# run_fault FAULT: waits until the conductor asks for the fault (the file
# fault-go, at the busiest second) or ends; does it, and writes to
# fault-times the moment it began, the moment the servers were all back
# (every node Synced, the balancer seeing every server up), in epoch
# milliseconds, and what it did.
now_ms() { date +%s%3N; }
active_db() {
  # The server the balancer sends new connections to: the first of db1,
  # db2, db3 that it sees up (db1 is the active one, the others backups).
  lb_stat | awk '$1=="db" && $3=="UP" && !found {print $2; found=1}'
}
uploading_ftp() {
  # An FTP server with a data connection under way on its passive range.
  local h
  for h in "${ftps[@]}"; do
    if [ -n "$(in_ns "$h" ss -Htn state established \
      "( sport >= :${pasv_min[$h]} and sport <= :$((pasv_min[$h] + 99)) )" || true)" ]; then
      echo "$h"
      return
    fi
  done
}
run_fault() {
  local fault=$1 times=$state/fault-times t0 what victim h
  rm -f "$times" "$state/fault-go"
  [ "$fault" != none ] || return 0
  while [ ! -e "$state/fault-go" ]; do
    kill -0 "$conductor" 2>/dev/null || return 0
    sleep 0.05
  done
  case "$fault" in
    db-kill)
      victim=$(active_db)
      t0=$(now_ms)
      stop "$victim" KILL
      what="$victim killed (SIGKILL), started again 15 s later"
      sleep 15
      restart_db "$victim"
      ;;
    db-partition)
      victim=$(active_db)
      t0=$(now_ms)
      local peers=()
      for h in "${dbs[@]}"; do [ "$h" = "$victim" ] || peers+=("${ip_of[$h]}"); done
      in_ns "$victim" nft -f - <<EOF
table inet mwfault {
  chain input { type filter hook input priority 0; ip saddr { ${peers[0]}, ${peers[1]} } drop; }
  chain output { type filter hook output priority 0; ip daddr { ${peers[0]}, ${peers[1]} } drop; }
}
EOF
      what="$victim cut off from its peers for 20 s"
      sleep 20
      in_ns "$victim" nft delete table inet mwfault
      ;;
    ftp-kill)
      for _ in $(seq 1 200); do
        victim=$(uploading_ftp)
        [ -z "$victim" ] || break
        sleep 0.02
      done
      victim=${victim:-ftp1}
      t0=$(now_ms)
      stop "$victim" KILL
      what="$victim killed (SIGKILL) with its sessions during an upload, started again 15 s later"
      sleep 15
      start_ftp "$victim"
      ;;
    lb-restart)
      t0=$(now_ms)
      stop lb TERM
      start_lb
      what="HAProxy stopped and started again"
      ;;
  esac
  wait_ready 120 || true
  for h in "${dbs[@]}"; do wait_synced "$h" 120 || true; done
  wait_ready 60 || true
  printf '%s\t%s\t%s\n' "$t0" "$(now_ms)" "$what" >"$times"
}

status=0
for fault in "${faults[@]}"; do
  wait_ready 120 || { echo "run.sh: the cluster did not come back before the $fault run" >&2; status=1; break; }
  for h in "${dbs[@]}"; do wait_synced "$h" 60 || true; done
  "$py" "$src/bench/academy_cluster/conduct.py" --state "$state" --student "$student" --config "$config" \
    --fault "$fault" --ftp-root "$ftp_root" --remote-root /public_html/academy_2 --mariadb "$(command -v mariadb)" \
    --db-sockets "$state/db1/sock,$state/db2/sock,$state/db3/sock" --results "$results" --busiest "$busiest_file" --seed "$seed" \
    --window "$window" --hard "$hard" --students "$students" &
  conductor=$!
  run_fault "$fault"
  wait "$conductor" || status=1
  conductor=
done
"$py" "$src/bench/academy_cluster/conduct.py" --table "$results" || status=1
exit "$status"
