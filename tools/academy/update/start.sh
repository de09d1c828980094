#!/usr/bin/env bash
# Starts the local academy's update service on a free loopback port.
#   tools/academy/update/start.sh STATE_DIR
# Serves STATE_DIR/update/files/<folder>/<name>.ver and <name>.exe; the demo
# version file merrowindstu/merrowindstu.ver is created when missing.
# Makes a request marker and a signing keypair for this academy (kept in
# STATE_DIR/update, the secret key readable by its owner only), appends
# ACADEMY_UPDATE_PORT, ACADEMY_UPDATE_MARKER, ACADEMY_UPDATE_PUBLIC_KEY,
# ACADEMY_UPDATE_SECRET_KEY_FILE and ACADEMY_UPDATE_ROOT to STATE_DIR/env and
# writes the service's pid to STATE_DIR/update.pid.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib.sh"
state=$(academy_state "${1:-}")
py=$academy_python

dir="$state/update"
root="$dir/files"
mkdir -p "$root/merrowindstu"
chmod 700 "$dir"

# Marker: two hyphens, seven lower-case letters and digits, two hyphens.
if [ ! -s "$dir/marker" ]; then
  "$py" -c 'import secrets, string
a = string.ascii_lowercase + string.digits
print("--" + "".join(secrets.choice(a) for _ in range(7)) + "--", end="")' >"$dir/marker"
fi
marker=$(cat "$dir/marker")

# Signing keypair: the secret key file holds the hex of the 32-byte Ed25519
# seed (the format tools/release/mw-sign reads).
secret="$dir/secret.key"
if [ ! -s "$secret" ]; then
  (umask 077 && "$py" -c 'import sys, nacl.signing
sys.stdout.write(nacl.signing.SigningKey.generate().encode().hex() + "\n")' >"$secret")
fi
chmod 600 "$secret"
public=$("$py" -c 'import sys, nacl.signing
seed = bytes.fromhex(open(sys.argv[1]).read().strip())
print(nacl.signing.SigningKey(seed).verify_key.encode().hex())' "$secret")

if [ ! -e "$root/merrowindstu/merrowindstu.ver" ]; then
  printf '1.0' >"$root/merrowindstu/merrowindstu.ver"
fi

portfile="$dir/port"
rm -f "$portfile"
"$py" "$here/service.py" --root "$root" --marker="$marker" --port 0 \
  --port-file "$portfile" </dev/null >"$dir/service.log" 2>&1 &
pid=$!
echo "$pid" >"$state/update.pid"

if ! academy_wait_port_file "$pid" "$portfile"; then
  echo "update: the service did not start; see $dir/service.log" >&2
  kill "$pid" 2>/dev/null || true
  rm -f "$state/update.pid"
  exit 1
fi

academy_export "$state" ACADEMY_UPDATE_PORT "$(cat "$portfile")"
academy_export "$state" ACADEMY_UPDATE_MARKER "$marker"
academy_export "$state" ACADEMY_UPDATE_PUBLIC_KEY "$public"
academy_export "$state" ACADEMY_UPDATE_SECRET_KEY_FILE "$secret"
academy_export "$state" ACADEMY_UPDATE_ROOT "$root"
echo "update: update service on 127.0.0.1:$(cat "$portfile"), files under $root (pid $pid)"
