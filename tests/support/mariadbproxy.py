#!/usr/bin/python3
"""A man in the middle between the client and a MariaDB server, for the
tests of the database session's encryption.

  mariadbproxy.py --port-file FILE --target-port PORT --record DIR [--strip-tls]

Listens on 127.0.0.1, port 0, writes the bound port to FILE, and relays
every connection to 127.0.0.1:PORT in its own thread. What the client sends
is appended to DIR/client.bin, what the server sends to DIR/server.bin, as
it passes; DIR/connections gets a line "open" as a connection is taken and
"closed" once both of its directions have ended, so that a test reads the
records after every connection is over.

With --strip-tls the server's greeting loses its offer of TLS: the
capability bit CLIENT_SSL (0x800) is cleared before the greeting reaches the
client, as an attacker on the path would do to keep the session in the
clear. Everything after the greeting is relayed unchanged.
"""

import argparse
import os
import socket
import threading

from relay import listen_reporting_port, pump

CLIENT_SSL = 0x800
record_lock = threading.Lock()


def record(path, data):
    with record_lock:
        with open(path, "ab") as f:
            f.write(data)


def read_exactly(sock, n):
    data = b""
    while len(data) < n:
        chunk = sock.recv(n - len(data))
        if not chunk:
            return None
        data += chunk
    return data


def stripped(greeting):
    """The greeting packet (header and payload) without CLIENT_SSL."""
    payload = bytearray(greeting[4:])
    if not payload or payload[0] != 10:
        return greeting  # an error packet or another protocol: as it is
    end = payload.index(0, 1)  # the server's version, NUL-terminated
    caps = end + 1 + 4 + 8 + 1  # connection id, scramble part 1, filler
    payload[caps] &= ~(CLIENT_SSL & 0xFF) & 0xFF
    payload[caps + 1] &= ~(CLIENT_SSL >> 8) & 0xFF
    return greeting[:4] + bytes(payload)


def serve(client, args):
    connections = os.path.join(args.record, "connections")
    record(connections, b"open\n")
    try:
        relay(client, args)
    finally:
        record(connections, b"closed\n")


def relay(client, args):
    client_log = os.path.join(args.record, "client.bin")
    server_log = os.path.join(args.record, "server.bin")
    try:
        server = socket.create_connection(("127.0.0.1", args.target_port))
    except OSError:
        client.close()
        return
    try:
        header = read_exactly(server, 4)
        if header is None:
            return
        length = header[0] | header[1] << 8 | header[2] << 16
        payload = read_exactly(server, length)
        if payload is None:
            return
        greeting = header + payload
        record(server_log, greeting)
        if args.strip_tls:
            greeting = stripped(greeting)
        client.sendall(greeting)
        back = threading.Thread(target=pump, args=(server, client, lambda data: record(server_log, data)),
                                daemon=True)
        back.start()
        pump(client, server, lambda data: record(client_log, data))
        back.join()
    finally:
        client.close()
        server.close()


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--port-file", required=True)
    p.add_argument("--target-port", type=int, required=True)
    p.add_argument("--record", required=True)
    p.add_argument("--strip-tls", action="store_true")
    args = p.parse_args()
    listener = listen_reporting_port(args.port_file)
    while True:
        client, _ = listener.accept()
        threading.Thread(target=serve, args=(client, args), daemon=True).start()


if __name__ == "__main__":
    main()
