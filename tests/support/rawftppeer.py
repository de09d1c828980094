#!/usr/bin/python3
"""A misbehaving FTP peer on a raw socket, for faults of the protocol itself
that a real FTP server library will not produce.

  rawftppeer.py --port-file FILE --mode MODE [--interval SECONDS]

Listens on 127.0.0.1, port 0, writes the bound port to FILE, and serves
every connection in its own thread until the client goes away. Modes:

  endless-line          "220 " followed by bytes without a line end, forever
  endless-continuation  "220-" continuation lines, forever, never the end line
  repeat-120            "120 wait" every --interval seconds, never a 220
  slow-120              one "120" line, then after --interval seconds "220"

The modes below greet (220) and log in anybody (USER 331, PASS 230); then
NOOP is answered 200, PWD 257 "/", TYPE 200, QUIT 221 (and the connection is
closed), anything else 502, except for the mode's own fault:

  size-negative         SIZE answered "213 -5"
  size-text             SIZE answered "213 12abc"
  size-421              SIZE answered 421, but the connection is kept open
  extra-reply           NOOP answered twice ("200", then "200" again)
  wrong-code            PWD answered with a PASV reply (227)
  malformed             PWD answered "2x7 ..."
  early-reply           a 257 reply is sent right after the 230, unasked
"""

import argparse
import os
import socket
import threading
import time

FLOOD = b"x" * 65536


def flood(conn, first, chunk):
    conn.sendall(first)
    while True:
        conn.sendall(chunk)


def dialogue(conn, mode):
    conn.sendall(b"220 raw peer ready.\r\n")
    buffer = b""
    while True:
        data = conn.recv(4096)
        if not data:
            return
        buffer += data
        while b"\n" in buffer:
            line, buffer = buffer.split(b"\n", 1)
            verb, _, arg = line.strip().partition(b" ")
            verb = verb.upper()
            if verb == b"USER":
                conn.sendall(b"331 Password, please.\r\n")
            elif verb == b"PASS":
                reply = b"230 Logged in.\r\n"
                if mode == "early-reply":
                    reply += b'257 "/" sent before any PWD.\r\n'
                conn.sendall(reply)
            elif verb == b"SIZE" and mode == "size-negative":
                conn.sendall(b"213 -5\r\n")
            elif verb == b"SIZE" and mode == "size-text":
                conn.sendall(b"213 12abc\r\n")
            elif verb == b"SIZE" and mode == "size-421":
                conn.sendall(b"421 Service not available.\r\n")
            elif verb == b"NOOP":
                reply = b"200 NOOP ok.\r\n"
                if mode == "extra-reply":
                    reply += b"200 NOOP ok, once more.\r\n"
                conn.sendall(reply)
            elif verb == b"PWD" and mode == "wrong-code":
                conn.sendall(b"227 Entering Passive Mode (127,0,0,1,4,1).\r\n")
            elif verb == b"PWD" and mode == "malformed":
                conn.sendall(b'2x7 "/" is the current directory.\r\n')
            elif verb == b"PWD":
                conn.sendall(b'257 "/" is the current directory.\r\n')
            elif verb == b"TYPE":
                conn.sendall(b"200 Type set.\r\n")
            elif verb == b"QUIT":
                conn.sendall(b"221 Bye.\r\n")
                return
            else:
                conn.sendall(b"502 Not implemented.\r\n")


def serve(conn, mode, interval):
    try:
        if mode == "endless-line":
            flood(conn, b"220 ", FLOOD)
        elif mode == "endless-continuation":
            flood(conn, b"220-first\r\n", b"220-more of the greeting\r\n" * 2048)
        elif mode == "repeat-120":
            while True:
                conn.sendall(b"120 Service ready in a while.\r\n")
                time.sleep(interval)
        elif mode == "slow-120":
            conn.sendall(b"120 Service ready in a while.\r\n")
            time.sleep(interval)
            dialogue(conn, mode)
        else:
            dialogue(conn, mode)
    except OSError:
        pass
    finally:
        conn.close()


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--port-file", required=True)
    p.add_argument("--mode", required=True)
    p.add_argument("--interval", type=float, default=1.0)
    args = p.parse_args()

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    tmp = args.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write("%d\n" % listener.getsockname()[1])
    os.replace(tmp, args.port_file)
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=serve, args=(conn, args.mode, args.interval),
                         daemon=True).start()


if __name__ == "__main__":
    main()
