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

The dialogue also has a passive data connection: PASV (any port), LIST,
RETR (a file of --size bytes, whatever its name), STOR (read to its end) and
SIZE (--size). Modes of the data connection:

  trickle               LIST and RETR send one byte every --interval seconds,
                        STOR reads one byte every --interval seconds, never
                        pausing for as long as a stall limit
  many-lines            LIST sends 256 Ki lines of two bytes (far below any
                        byte limit of a listing)
  pace-4k               LIST and RETR send 1 KiB every quarter second (4 KiB/s,
                        four times the least pace of a window), STOR reads
                        at that pace
  burst-then-silent     RETR sends 8 KiB every tenth of a second for
                        --interval seconds (none: 0), then nothing more,
                        the connection left open
"""

import argparse
import os
import socket
import threading
import time

FLOOD = b"x" * 65536


class Data:
    """The passive data connection of one session."""

    def __init__(self):
        self.listener = None

    def offer(self, conn):
        self.close()
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        port = self.listener.getsockname()[1]
        conn.sendall(b"227 Entering Passive Mode (127,0,0,1,%d,%d).\r\n"
                     % (port >> 8, port & 0xff))

    def accept(self):
        self.listener.settimeout(30)
        data, _ = self.listener.accept()
        self.close()
        return data

    def close(self):
        if self.listener:
            self.listener.close()
            self.listener = None


def send_data(data, payload, mode, interval):
    if mode == "trickle":
        for i in range(len(payload)):
            data.sendall(payload[i:i + 1])
            time.sleep(interval)
    elif mode == "pace-4k":
        for i in range(0, len(payload), 1024):
            data.sendall(payload[i:i + 1024])
            time.sleep(0.25)
    elif mode == "burst-then-silent":
        end = time.monotonic() + interval
        i = 0
        while time.monotonic() < end and i < len(payload):
            data.sendall(payload[i:i + 8192])
            i += 8192
            time.sleep(0.1)
        time.sleep(3600)
    else:
        data.sendall(payload)


def receive_data(data, mode, interval):
    if mode == "trickle":
        while data.recv(1):
            time.sleep(interval)
    elif mode == "pace-4k":
        while data.recv(1024):
            time.sleep(0.25)
    else:
        while data.recv(65536):
            pass


def transfer(conn, channel, verb, mode, interval, size):
    if not channel.listener:
        conn.sendall(b"425 Use PASV first.\r\n")
        return
    conn.sendall(b"150 Opening data connection.\r\n")
    data = channel.accept()
    if verb == b"STOR" and mode in ("trickle", "pace-4k"):
        # A small window, so that the client's writes wait for the reader.
        data.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    try:
        if verb == b"STOR":
            receive_data(data, mode, interval)
        elif verb == b"LIST" and mode == "many-lines":
            data.sendall(b"x\n" * (256 * 1024))
        elif verb == b"LIST":
            send_data(data, b"-rw-r--r-- 1 ftp ftp 5 Jan 01 00:00 a.txt\r\n",
                      mode, interval)
        else:
            send_data(data, bytes(i % 251 for i in range(size)), mode,
                      interval)
    finally:
        data.close()
    conn.sendall(b"226 Transfer complete.\r\n")


def flood(conn, first, chunk):
    conn.sendall(first)
    while True:
        conn.sendall(chunk)


def dialogue(conn, mode, interval, size):
    conn.sendall(b"220 raw peer ready.\r\n")
    channel = Data()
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
            elif verb == b"SIZE":
                conn.sendall(b"213 %d\r\n" % size)
            elif verb == b"PASV":
                channel.offer(conn)
            elif verb in (b"LIST", b"RETR", b"STOR"):
                transfer(conn, channel, verb, mode, interval, size)
            elif verb == b"QUIT":
                conn.sendall(b"221 Bye.\r\n")
                return
            else:
                conn.sendall(b"502 Not implemented.\r\n")


def serve(conn, mode, interval, size):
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
            dialogue(conn, mode, interval, size)
        else:
            dialogue(conn, mode, interval, size)
    except OSError:
        pass
    finally:
        conn.close()


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--port-file", required=True)
    p.add_argument("--mode", required=True)
    p.add_argument("--interval", type=float, default=1.0)
    p.add_argument("--size", type=int, default=100000)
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
        threading.Thread(target=serve, args=(conn, args.mode, args.interval,
                                                   args.size),
                         daemon=True).start()


if __name__ == "__main__":
    main()
