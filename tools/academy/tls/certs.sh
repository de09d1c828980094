#!/usr/bin/env bash
# Makes the certificates of an academy that speaks TLS, in DIR (default
# STATE_DIR/tls), once; a later call keeps what is there:
#   tools/academy/tls/certs.sh DIR
#   ca.pem, ca.key           the academy's own certificate authority
#   server.pem, server.key   its servers' certificate: 127.0.0.1, ::1, localhost
#                            (127.0.0.1 also as a name: Wine's Schannel matches
#                            names only, not addresses)
#   wrong-name.pem/.key      signed by ca.pem, for the name wrong.example only
#   other-ca.pem             a second authority nobody trusts, and
#   unknown-ca.pem/.key      a certificate for 127.0.0.1 that it signed
# The keys are readable by their owner only.
set -euo pipefail
dir=${1:?usage: certs.sh DIR}
mkdir -p "$dir"
cd "$dir"
[ -s server.pem ] && [ -s wrong-name.pem ] && [ -s unknown-ca.pem ] && exit 0
umask 077

ca() { # name subject
  openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=$2" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
    -keyout "$1.key" -out "$1.pem" 2>/dev/null
}
leaf() { # name ca names
  openssl req -newkey rsa:2048 -nodes -subj "/CN=${3%%,*}" -keyout "$1.key" -out "$1.csr" 2>/dev/null
  printf 'basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\nsubjectAltName=%s\n' \
    "$4" >"$1.ext"
  openssl x509 -req -in "$1.csr" -CA "$2.pem" -CAkey "$2.key" -CAcreateserial -days 3650 \
    -extfile "$1.ext" -out "$1.pem" 2>/dev/null
  rm -f "$1.csr" "$1.ext"
}

ca ca "merrowindstu local academy CA"
leaf server ca "127.0.0.1" "IP:127.0.0.1,IP:::1,DNS:localhost,DNS:127.0.0.1"
leaf wrong-name ca "wrong.example" "DNS:wrong.example"
ca other-ca "not the academy's CA"
leaf unknown-ca other-ca "127.0.0.1" "IP:127.0.0.1,IP:::1,DNS:localhost"
rm -f other-ca.key ./*.srl
chmod 644 ./*.pem
