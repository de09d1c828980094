#!/usr/bin/env bash
# FtpClient's upload and download of a 200 MB file over loopback, beside curl
# making the same transfers against the same server in the same run, with
# passive (PASV) and active (PORT) data connections. The server is vsftpd, a
# native one; on uploads its receiving side (64 KiB reads, each written to
# the file) sets the pace for both tools. Each run is a pair, the client and
# curl one right after the other (which goes first alternates from pair to
# pair), so that a drift of the machine hits both alike. Prints, per
# direction and mode, each tool's median throughput, the median of the pairs'
# ratios (goal: at least 1.0 in each direction and mode) with their spread
# (lowest and highest), each tool's CPU time per transfer, and the client's
# peak resident memory while it moves 1 GB over one connection in each
# direction (goal: under 25 MB).
# Usage: bench/ftp/run.sh [BUILD_DIR]      (default: build)
# RUNS=N sets the number of paired runs per figure (default 7, at least 7 for
# a figure that counts); a 200 MB transfer over loopback takes a quarter of a
# second, so on a busy machine more runs steady it. BENCH_FTP=PATH runs that
# bench_ftp instead of the build folder's (to put two builds of the client
# beside the same curl).
# TLS=1: every connection FTP over explicit TLS (TLS required by vsftpd, its
# session resumed on the data connections), the client with TLS required and
# curl with --ssl-reqd, both checking the certificate against the same
# authority (tools/academy/tls/certs.sh); goal there: at least 0.9.
# Runs as root: it starts vsftpd itself (installing the Debian package when it
# is missing, without letting it start its system service) and logs in as a
# throw-away local user, mwbench, that lives only as long as the run.
set -euo pipefail
shopt -s inherit_errexit

src=$(cd "$(dirname "$0")/../.." && pwd)
. "$src/bench/lib.sh"
bench_options 1 "$@"
bench_build_dir "${1:-$src/build}"
build=$(cd "${1:-$src/build}" && pwd)
py=/usr/bin/python3
runs=${RUNS:-7}
bench_count RUNS "$runs"
size=200000000
repeat=5 # transfers of the file in the memory run: 1 GB
user=mwbench

if [ "$(id -u)" -ne 0 ]; then
  echo "run.sh needs root (it starts vsftpd and adds the user $user)" >&2
  exit 1
fi

bench_vsftpd

bench_program BENCH_FTP bench_ftp bench/ftp/bench_ftp
bench=$program

work=$(mktemp -d)
chmod 755 "$work"
server_pid=
made_user=
cleanup() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  if [ -n "$made_user" ]; then userdel "$user" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# The user: home in the work folder, a fresh random password.
if id "$user" >/dev/null 2>&1; then
  echo "user $user already exists (left by an interrupted run?); remove it with: userdel $user" >&2
  exit 1
fi
mkdir -p "$work/home" "$work/empty" "$work/local"
useradd -M -d "$work/home" -s /bin/bash "$user"
made_user=1
password=$(head -c 18 /dev/urandom | base64 | tr -d '/+=')
echo "$user:$password" | chpasswd
chown "$user:" "$work/home"
# curl reads the login from a file rather than from its command line.
printf 'machine 127.0.0.1 login %s password %s\n' "$user" "$password" >"$work/netrc"
chmod 600 "$work/netrc"

# A free control port and a block of free ports for passive data connections,
# below the range the system hands out for outgoing connections.
read -r port pasv_min pasv_max < <("$py" - <<'EOF'
import random, socket
def free(p):
    with socket.socket() as s:
        try:
            s.bind(("127.0.0.1", p))
            return True
        except OSError:
            return False
with socket.socket() as s:
    s.bind(("127.0.0.1", 0))
    control = s.getsockname()[1]
low = int(open("/proc/sys/net/ipv4/ip_local_port_range").read().split()[0])
for _ in range(200):
    base = random.randrange(10000, max(10001, low - 100))
    block = range(base, base + 50)
    if control not in block and all(free(p) for p in block):
        print(control, block[0], block[-1])
        break
else:
    raise SystemExit("no free block of ports for passive connections")
EOF
)

cat >"$work/vsftpd.conf" <<EOF
listen=YES
listen_ipv6=NO
listen_address=127.0.0.1
listen_port=$port
background=NO
anonymous_enable=NO
local_enable=YES
write_enable=YES
local_umask=022
pasv_enable=YES
pasv_min_port=$pasv_min
pasv_max_port=$pasv_max
port_enable=YES
connect_from_port_20=NO
seccomp_sandbox=NO
isolate=NO
isolate_network=NO
secure_chroot_dir=$work/empty
pam_service_name=vsftpd
xferlog_enable=NO
userlist_enable=NO
tcp_wrappers=NO
EOF
tls_curl=()
if [ -n "${TLS:-}" ]; then
  bash "$src/tools/academy/tls/certs.sh" "$work/tls"
  cat >>"$work/vsftpd.conf" <<EOF
ssl_enable=YES
rsa_cert_file=$work/tls/server.pem
rsa_private_key_file=$work/tls/server.key
require_ssl_reuse=YES
ssl_ciphers=HIGH
force_local_logins_ssl=YES
force_local_data_ssl=YES
EOF
  export BENCH_FTP_TLS_CA="$work/tls/ca.pem"
  tls_curl=(--ssl-reqd --cacert "$work/tls/ca.pem")
fi
"$vsftpd" "$work/vsftpd.conf" &
server_pid=$!
for _ in $(seq 1 100); do
  "$py" -c "import socket,sys; socket.create_connection(('127.0.0.1', $port), 0.2).close()" 2>/dev/null && break
  kill -0 "$server_pid" 2>/dev/null || { echo "vsftpd did not start" >&2; exit 1; }
  sleep 0.1
done

head -c "$size" /dev/urandom >"$work/local/source.bin"
cp "$work/local/source.bin" "$work/home/source.bin"
chown "$user:" "$work/home/source.bin"

field() { sed -n "s/\(^\|.* \)$1=\([0-9.]*\).*/\2/p"; }
fail() { echo "$*" >&2; exit 1; }

# cpu_of COMMAND...: runs it, prints its output and then the CPU seconds
# (user and system) that it used.
cpu_of() {
  "$py" - "$@" <<'EOF'
import os, subprocess, sys
p = subprocess.Popen(sys.argv[1:], stdout=subprocess.PIPE)
out = p.stdout.read().decode().strip()
_, status, usage = os.wait4(p.pid, 0)
if status:
    sys.exit(1)
print(out, f"{usage.ru_utime + usage.ru_stime:.4f}")
EOF
}

# ours MODE DIR: one transfer with FtpClient; prints "seconds peak_rss_kb cpu_seconds".
ours() {
  local line
  if [ "$2" = up ]; then
    rm -f "$work/home/up.bin"
    line=$("$bench" 127.0.0.1 "$port" "$user" "$password" "$1" up "$work/local/source.bin" up.bin)
    cmp -s "$work/local/source.bin" "$work/home/up.bin" || fail "ours $1 up: file differs"
  else
    rm -f "$work/local/down.bin"
    line=$("$bench" 127.0.0.1 "$port" "$user" "$password" "$1" down "$work/local/down.bin" source.bin)
    cmp -s "$work/local/source.bin" "$work/local/down.bin" || fail "ours $1 down: file differs"
  fi
  echo "$(echo "$line" | field seconds) $(echo "$line" | field rss_peak_kb) $(echo "$line" | field cpu_seconds)"
}

# theirs MODE DIR: the same transfer with curl, speaking PASV/PORT as ours
# does; prints "seconds cpu_seconds".
theirs() {
  local mode_args seconds
  if [ "$1" = passive ]; then
    mode_args=(--ftp-pasv --disable-epsv)
  else
    mode_args=(--ftp-port 127.0.0.1 --disable-eprt)
  fi
  if [ "$2" = up ]; then
    rm -f "$work/home/up.bin"
    seconds=$(cpu_of curl -sS "${tls_curl[@]}" --netrc-file "$work/netrc" "${mode_args[@]}" -T "$work/local/source.bin" \
      -o /dev/null -w '%{time_total}' "ftp://127.0.0.1:$port/up.bin")
    cmp -s "$work/local/source.bin" "$work/home/up.bin" || fail "curl $1 up: file differs"
  else
    rm -f "$work/local/down.bin"
    seconds=$(cpu_of curl -sS "${tls_curl[@]}" --netrc-file "$work/netrc" "${mode_args[@]}" -o "$work/local/down.bin" \
      -w '%{time_total}' "ftp://127.0.0.1:$port/source.bin")
    cmp -s "$work/local/source.bin" "$work/local/down.bin" || fail "curl $1 down: file differs"
  fi
  echo "$seconds"
}

results=()
pair=0
# Over TLS passive only: Debian 12's curl (7.88) gives up on PORT over TLS
# ("(55) sa_addr inet_ntop() failed with errno 97").
modes=(passive active)
if [ -n "${TLS:-}" ]; then modes=(passive); fi
for mode in "${modes[@]}"; do
  for dir in up down; do
    ours_times=() curl_times=() ours_cpu=() curl_cpu=() rss=0
    for _ in $(seq 1 $runs); do
      pair=$((pair + 1))
      if [ $((pair % 2)) -eq 1 ]; then
        out=$(ours "$mode" "$dir")
        t=$(theirs "$mode" "$dir")
      else
        t=$(theirs "$mode" "$dir")
        out=$(ours "$mode" "$dir")
      fi
      read -r t c <<<"$t"
      curl_times+=("$t")
      curl_cpu+=("$c")
      read -r t r c <<<"$out"
      ours_times+=("$t")
      ours_cpu+=("$c")
      if [ "$r" -gt "$rss" ]; then rss=$r; fi
    done
    results+=("$mode $dir $(IFS=,; echo "${ours_times[*]}") $(IFS=,; echo "${curl_times[*]}") $rss $(IFS=,; echo "${ours_cpu[*]}") $(IFS=,; echo "${curl_cpu[*]}")")
  done
done

# The memory run: the file moved $repeat times over one connection each way.
rm -f "$work/home/up.bin" "$work/local/down.bin"
line=$("$bench" 127.0.0.1 "$port" "$user" "$password" passive up "$work/local/source.bin" up.bin "$repeat")
cmp -s "$work/local/source.bin" "$work/home/up.bin" || fail "ours memory run up: file differs"
mem_up="$(echo "$line" | field bytes) $(echo "$line" | field rss_peak_kb)"
line=$("$bench" 127.0.0.1 "$port" "$user" "$password" passive down "$work/local/down.bin" source.bin "$repeat")
cmp -s "$work/local/source.bin" "$work/local/down.bin" || fail "ours memory run down: file differs"
mem_down="$(echo "$line" | field bytes) $(echo "$line" | field rss_peak_kb)"

"$py" - "$size" "$runs" "$mem_up" "$mem_down" "${results[@]}" <<'EOF'
import os, statistics, sys
size, runs = int(sys.argv[1]), int(sys.argv[2])
mem = [tuple(map(int, m.split())) for m in sys.argv[3:5]]
rows = [r.split() for r in sys.argv[5:]]
rates = lambda times: [size / float(t) / 1e6 for t in times.split(",")]
print(("FTP over TLS (AUTH TLS, PROT P, TLS required by both sides); " if os.environ.get("TLS") else "") +
      f"file: {size} bytes over loopback to vsftpd, {runs} paired runs each (FtpClient and curl back to back)")
print("timed from the connect to the transfer's 226 reply, QUIT not counted (as curl's time_total)")
print("ratio: FtpClient's throughput over curl's in the same pair; median and spread (lowest-highest) of the pairs")
print("CPU: each tool's user and system time for one transfer, login to quit (median); where both")
print("move the file at the same rate on less CPU for one of them, the server sets the pace")
print(f"{'mode':8} {'dir':5} {'FtpClient MB/s':>15} {'curl MB/s':>10} {'median ratio':>13} {'spread':>12}  {'peak RSS':>9}"
      f"  {'CPU ms FtpClient/curl':>21}")
worst = None
cpu = lambda v: statistics.median(float(x) for x in v.split(",")) * 1000
for mode, d, ours, curl, rss, ours_cpu, curl_cpu in rows:
    cpu_text = f"{cpu(ours_cpu):.0f} / {cpu(curl_cpu):.0f}"
    ours, curl = rates(ours), rates(curl)
    ratios = [o / c for o, c in zip(ours, curl)]
    ratio = statistics.median(ratios)
    worst = ratio if worst is None else min(worst, ratio)
    print(f"{mode:8} {d:5} {statistics.median(ours):15.1f} {statistics.median(curl):10.1f} {ratio:13.2f} "
          f"{min(ratios):5.2f}-{max(ratios):<6.2f}  {int(rss) / 1024:6.1f} MB  {cpu_text:>21}")
goal = "0.90" if os.environ.get("TLS") else "1.00"
print(f"lowest median ratio FtpClient/curl: {worst:.2f}  (goal >= {goal}{'' if runs >= 7 else ', over at least 7 runs'})")
for name, (moved, rss) in zip(("upload", "download"), mem):
    print(f"peak RSS of FtpClient moving {moved / 1e9:.2f} GB ({name}, one connection): "
          f"{rss / 1024:.1f} MB  (goal < 25 MB)")
EOF
