#!/usr/bin/python3
"""Prints a registry file (for `wine reg import`) that puts a PEM certificate
into the current user's trusted root authorities, as Windows keeps them:
HKCU\\Software\\Microsoft\\SystemCertificates\\Root\\Certificates\\<SHA-1>,
value Blob holding the certificate as one serialized property (id 32, the
encoded certificate).
    trust_ca.py CA.pem > ca.reg
"""
import hashlib
import struct
import subprocess
import sys

CERT_CERT_PROP_ID = 32


def main(pem_file):
    with open(pem_file, "rb") as f:
        pem = f.read()
    der = subprocess.run(["openssl", "x509", "-outform", "DER"], input=pem, capture_output=True,
                         check=True).stdout
    blob = struct.pack("<III", CERT_CERT_PROP_ID, 1, len(der)) + der
    print("Windows Registry Editor Version 5.00\n")
    print("[HKEY_CURRENT_USER\\Software\\Microsoft\\SystemCertificates\\Root\\Certificates\\%s]"
          % hashlib.sha1(der).hexdigest().upper())
    print('"Blob"=hex:' + ",".join("%02x" % b for b in blob))


if __name__ == "__main__":
    main(*sys.argv[1:])
