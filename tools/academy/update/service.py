#!/usr/bin/python3
"""Update service of the local academy, for the demo and the tests.

Answers the two exchanges of the programs' update protocol over TCP on
127.0.0.1, one exchange per connection:

  version query   MARKER|<kind>-1231|<prefix><folder>/<name>.ver|extra|extra|
                  reply: the content of ROOT/<folder>/<name>.ver, in one piece
  file download   MARKER|download-123123|          reply "yes"
                  <prefix><folder>/|<name>|<offset>|   reply: size in bytes,
                                                      or "no such file"
                  send                                the bytes from offset,
                                                      then the connection closes

<prefix> is /home/tollerbay/public_html/newprogram/. Folder and file names are
plain names (letters, digits, "_", "-", "."); anything else, a wrong marker or
a request longer than 1023 bytes closes the connection without an answer.

--marker=VALUE (with "=", as the marker starts with hyphens) names the request
marker. --port 0 takes any free port; the bound port goes to --port-file once the
service accepts connections.

--variant NAME makes the service misbehave in one documented way:
  split-reply     the version reply goes out in two pieces, --pause apart
  half-reply      the version reply's first half goes out, then nothing more:
                  no close, whatever the client does
  early-close     a download sends half of the file, then closes
  reset-body      a download sends half of the file, then resets the
                  connection
  no-answer       accepts and reads, never answers or closes
  client-closes   after its reply, waits for the client's end however long it takes
  half-close-leaves  takes the end of the client's stream before its reply
                  for the client leaving: closes without a word
  say-no          every size reply is "no such file"
  wrong-greeting  the greeting reply is "nope"
  oversized-size  the size reply is --size-reply (default 5000000000) while
                  the file's real bytes are sent (--size-reply given with
                  another variant announces that size with it)
  slow-body       a download sends the file in pieces of 4096 bytes, --pause
                  apart (for cancelling a download that is under way)
  trickle         a download sends the file 10 bytes a second: never silent
                  for long, never done

--record FILE appends what each connection sent, one line per item:
  <conn> req <hex>    the bytes of one complete request
  <conn> rest <hex>   bytes left over when the client closed (none: no line)
  <conn> end          the connection is over
"""

import argparse
import os
import re
import signal
import socket
import socketserver
import struct
import sys
import threading
import time

PREFIX = b"/home/tollerbay/public_html/newprogram/"
MAX_REQUEST = 1023
PLAIN_NAME = re.compile(rb"^[A-Za-z0-9_.-]{1,128}$")
VARIANTS = ("client-closes", "half-close-leaves", "split-reply", "half-reply", "early-close", "reset-body", "no-answer", "say-no",
            "wrong-greeting", "oversized-size", "slow-body", "trickle")


def plain_name(name):
    return bool(PLAIN_NAME.match(name)) and name not in (b".", b"..")


class Recorder:
    def __init__(self, path):
        self.path = path
        self.lock = threading.Lock()

    def write(self, conn, kind, data=None):
        if not self.path:
            return
        line = "%d %s" % (conn, kind)
        if data is not None:
            line += " " + data.hex()
        with self.lock, open(self.path, "a", encoding="ascii") as f:
            f.write(line + "\n")


class Closed(Exception):
    pass


class Handler(socketserver.BaseRequestHandler):
    def setup(self):
        srv = self.server
        with srv.lock:
            srv.connections += 1
            self.conn = srv.connections
        self.buffer = b""

    # Reading: requests carry no length, so a request is complete when it
    # holds its number of "|"-terminated fields (or, for "send", 4 bytes).
    def more(self):
        data = self.request.recv(65536)
        if not data:
            raise Closed()
        self.buffer += data

    def fields(self, count):
        while self.buffer.count(b"|") < count:
            if len(self.buffer) > MAX_REQUEST:
                raise Closed()
            self.more()
        parts = self.buffer.split(b"|")
        taken = b"|".join(parts[:count]) + b"|"
        self.buffer = self.buffer[len(taken):]
        return parts[:count], taken

    def exactly(self, size):
        while len(self.buffer) < size:
            self.more()
        taken, self.buffer = self.buffer[:size], self.buffer[size:]
        return taken

    def record(self, kind, data=None):
        self.server.recorder.write(self.conn, kind, data)

    def handle(self):
        try:
            if self.server.variant == "no-answer":
                self.silent()
            self.exchange()
        except (Closed, ConnectionError, OSError):
            pass

    def finish(self):
        # What the client sent after its last complete request.
        try:
            self.request.settimeout(None if self.server.variant == "client-closes" else 0.2)
            while True:
                data = self.request.recv(65536)
                if not data:
                    break
                self.buffer += data
        except OSError:
            pass
        if self.buffer:
            self.record("rest", self.buffer)
        self.record("end")

    def silent(self):
        head, taken = self.fields(2)
        if head[1].endswith(b"-1231"):
            taken += self.fields(3)[1]
        self.record("req", taken)
        self.stall()

    def stall(self):
        # A service that has hung: it takes what the client still sends up to
        # the client's end and records it, as finish() does, then neither
        # answers nor closes, whatever the client does.
        try:
            while True:
                self.more()
        except (Closed, OSError):
            pass
        self.finish()
        threading.Event().wait()

    def exchange(self):
        srv = self.server
        head, taken = self.fields(2)
        marker, kind = head
        if kind == b"download-123123":
            self.record("req", taken)
            if marker != srv.marker:
                return
            self.download()
            return
        if not kind.endswith(b"-1231"):
            self.record("req", taken)
            return
        rest, more_taken = self.fields(3)
        self.record("req", taken + more_taken)
        path, extra1, extra2 = rest
        if marker != srv.marker or extra1 != b"extra" or extra2 != b"extra":
            return
        self.version(path)

    def version(self, path):
        if not path.startswith(PREFIX) or not path.endswith(b".ver"):
            return
        parts = path[len(PREFIX):].split(b"/")
        if len(parts) != 2 or not all(plain_name(p) for p in parts):
            return
        file = os.path.join(self.server.root, os.fsdecode(parts[0]), os.fsdecode(parts[1]))
        try:
            with open(file, "rb") as f:
                reply = f.read(64)
        except OSError:
            return
        if self.server.variant == "half-close-leaves":
            # A client that has ended its side of the stream has left.
            self.request.settimeout(0.3)
            try:
                if not self.request.recv(65536, socket.MSG_PEEK):
                    return
            except socket.timeout:
                pass
            self.request.settimeout(None)
        if self.server.variant == "half-reply" and len(reply) > 1:
            self.request.sendall(reply[:len(reply) // 2])
            self.stall()
        if self.server.variant == "split-reply" and len(reply) > 1:
            half = len(reply) // 2
            self.request.sendall(reply[:half])
            time.sleep(self.server.pause)
            self.request.sendall(reply[half:])
            return
        self.request.sendall(reply)

    def download(self):
        srv = self.server
        self.request.sendall(b"nope" if srv.variant == "wrong-greeting" else b"yes")
        if srv.variant == "wrong-greeting":
            return
        fields, taken = self.fields(3)
        self.record("req", taken)
        folder_path, name, offset_text = fields
        if not (folder_path.startswith(PREFIX) and folder_path.endswith(b"/")):
            return
        folder = folder_path[len(PREFIX):-1]
        if not plain_name(folder) or not plain_name(name) or not offset_text.isdigit():
            return
        offset = int(offset_text)
        file = os.path.join(srv.root, os.fsdecode(folder), os.fsdecode(name))
        try:
            size = os.path.getsize(file)
        except OSError:
            size = None
        if size is None or srv.variant == "say-no":
            self.request.sendall(b"no such file")
            return
        if srv.variant == "oversized-size" or srv.size_reply_given:
            self.request.sendall(srv.size_reply)
        else:
            self.request.sendall(str(size).encode("ascii"))
        command = self.exactly(4)
        self.record("req", command)
        if command != b"send":
            return
        with open(file, "rb") as f:
            count = max(0, size - offset)
            if srv.variant in ("early-close", "reset-body"):
                count //= 2
            if srv.variant in ("slow-body", "trickle"):
                step, pause = (4096, srv.pause) if srv.variant == "slow-body" else (10, 1.0)
                f.seek(offset)
                while count > 0:
                    piece = f.read(min(step, count))
                    if not piece:
                        break
                    self.request.sendall(piece)
                    count -= len(piece)
                    time.sleep(pause)
            elif count:
                self.request.sendfile(f, offset, count)
        if srv.variant == "reset-body":
            # A close with lingering off ends the connection with a reset.
            self.request.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.request.close()
            raise Closed()
        # Closing both ways tells the client that the body is complete.
        self.request.shutdown(socket.SHUT_WR)


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    p = argparse.ArgumentParser(description=__doc__,
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--root", required=True, help="folder of the programs' folders")
    p.add_argument("--marker", required=True, help="request marker of this deployment")
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--port-file")
    p.add_argument("--variant", choices=VARIANTS)
    p.add_argument("--size-reply", default=None,
                   help="size reply of the oversized-size variant")
    p.add_argument("--pause", type=float, default=0.5,
                   help="seconds between the pieces of split-reply and slow-body")
    p.add_argument("--record")
    args = p.parse_args()

    srv = Server(("127.0.0.1", args.port), Handler)
    srv.root = os.path.abspath(args.root)
    srv.marker = args.marker.encode("ascii")
    srv.variant = args.variant
    srv.size_reply_given = args.size_reply is not None
    srv.size_reply = (args.size_reply or "5000000000").encode("ascii")
    srv.pause = args.pause
    srv.recorder = Recorder(args.record)
    srv.lock = threading.Lock()
    srv.connections = 0

    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    if args.port_file:
        tmp = args.port_file + ".tmp"
        with open(tmp, "w", encoding="ascii") as f:
            f.write(str(srv.server_address[1]))
        os.replace(tmp, args.port_file)
    try:
        srv.serve_forever()
    finally:
        srv.server_close()


if __name__ == "__main__":
    main()
